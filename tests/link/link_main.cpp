// Test program of the link folder: one QCoreApplication for the event loop
// that sockets and waits need, then every test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    // The properties run the same schedules each time (a failure is one a
    // change brought); RC_PARAMS, when set, replaces this, e.g.
    // "max_success=60000" for a long run over new random schedules.
    // The real-time property of the send path keeps its own short count
    // unless the run asks for one (NX_RC_PARAMS_GIVEN).
    if (getenv("RC_PARAMS") != nullptr) setenv("NX_RC_PARAMS_GIVEN", "1", 1);
    setenv("RC_PARAMS", "max_success=2000 seed=20261213", 0);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
