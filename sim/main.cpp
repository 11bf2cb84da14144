// nxsim: runs the station stand-in as a program of its own.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <tuple>
#include <utility>

#include "sim/StationSim.h"

namespace {

// Function-local static stream on stdout, created on first use and shared by the startup messages
// and the frame log handler; QTextStream buffers, so callers flush after writing.
QTextStream& Out() {
    static QTextStream s(stdout);
    return s;
}

// Same for stderr; the error paths return right after writing, and the buffered text goes out when
// the static stream is destroyed at exit.
QTextStream& Err() {
    static QTextStream s(stderr);
    return s;
}

// Accepts 0..65535 and leaves *port untouched on failure; "-1" and "abc" fail in toUInt, "70000"
// parses but fails the range check. 0 is valid and, as in SimOptions, means a free port.
bool ParsePort(const QString& text, quint16* port) {
    bool ok = false;
    const uint v = text.toUInt(&ok);
    if (!ok || v > 65535) return false;
    *port = static_cast<quint16>(v);
    return true;
}

// Space-separated upper-case hex for the log, e.g. the bytes 0x0a 0x01 print as "0A 01".
QString Hex(const QByteArray& b) { return QString::fromLatin1(b.toHex(' ').toUpper()); }

}  // namespace

// Exit codes: 2 for any bad option, 1 when the servers cannot start, 0 for --print-station,
// otherwise the event loop's result.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("nxsim");

    QCommandLineParser p;
    p.setApplicationDescription(
        "Station stand-in: a simulated NX-4410 station that answers Modbus TCP and the text\n"
        "command channel on a loopback address, for tests and demonstrations.\n"
        "Without --station it serves the default station: KB-560 (DI), KB-570 (DO), KB-521 (AI),\n"
        "KB-540 (thermocouple), KB-552 (AO), KB-580 (PI), KB-590 (PO) and KB-523 (scaled AI)\n"
        "in slots 0 to 7, all in OPERATION, with inputs that change over time.\n\n" +
        nxsim::StationFileFormat());
    p.addHelpOption();
    p.addOption(
        {"address", "Loopback address to serve on (default 127.0.0.1).", "address", "127.0.0.1"});
    p.addOption(
        {"modbus-port", "Modbus TCP port (default 502; 0 picks a free port).", "port", "502"});
    p.addOption(
        {"text-port", "Text command port (default 10000; 0 picks a free port).", "port", "10000"});
    p.addOption({"station", "Station file to serve (format above).", "file"});
    p.addOption({"net-id", "Modbus unit id (Net ID) 1..247; overrides the station's.", "id"});
    p.addOption({"controller", "Controller name returned by 19!controller.", "name"});
    p.addOption({"fw-version", "Reply to 19!getfwver.", "text"});
    p.addOption({"mcu-version", "Controller firmware version x 100 (e.g. 301).", "n"});
    p.addOption({"lib-version", "Controller library version x 100.", "n"});
    p.addOption({"slot",
                 "Put a module into a slot, e.g. 3:KB-540 or 5:0x00A0 or 2:empty; "
                 "may be repeated.",
                 "slot:module"});
    p.addOption({"empty", "Start from a station without modules (before --slot)."});
    p.addOption({"any-unit-id", "Answer requests of every unit id (else exception 0x0B)."});
    p.addOption({"no-preop-check", "Accept module settings commands outside PREOPERATION."});
    p.addOption({"static-inputs", "Inputs keep their values instead of changing over time."});
    p.addOption({"reply-delay", "Answer every Modbus request this many milliseconds late.", "ms"});
    p.addOption({"service-time",
                 "Work this many milliseconds on every Modbus request, one request after the "
                 "other on a connection.",
                 "ms"});
    p.addOption({"lose-every",
                 "Never answer one Modbus request in N (the 1st, the (1+N)-th, ...): the "
                 "station does not act on it.",
                 "n"});
    p.addOption({"repeat-every",
                 "Send the reply of one Modbus request in N (the 1st, the (1+N)-th, ...) twice, "
                 "the copy --repeat-gap later in a write of its own.",
                 "n"});
    p.addOption({"repeat-gap", "Milliseconds from a repeated reply to its copy (default 100).",
                 "ms", "100"});
    p.addOption({"junk-every",
                 "Write a made-up header (length 300, unit 5, function 4) right before the reply "
                 "of one Modbus request in N (the 1st, the (1+N)-th, ...).",
                 "n"});
    p.addOption({"swallow-foreign",
                 "Never answer a Modbus request the program does not send itself (anything but a "
                 "write or a read of a register block as the program reads it, e.g. a read of "
                 "3 holding registers or 16 coils at 0)."});
    p.addOption({"log",
                 "Print every frame received and sent; a copy of a reply is marked "
                 "(copy), a request the station swallowed (lost)."});
    p.addOption({"print-station", "Print the station as station file text and exit."});
    p.process(app);

    // SimOptions defaults to port 0 for tests. The program's standard ports are set here, though
    // the parser's option defaults "502" and "10000" make ParsePort overwrite both anyway.
    nxsim::SimOptions opt;
    opt.modbusPort = 502;
    opt.textPort = 10000;
    if (!opt.address.setAddress(p.value("address")) || !opt.address.isLoopback()) {
        Err() << "nxsim: --address must be a loopback address, not '" << p.value("address")
              << "'\n";
        return 2;
    }
    if (!ParsePort(p.value("modbus-port"), &opt.modbusPort)) {
        Err() << "nxsim: --modbus-port must be 0..65535\n";
        return 2;
    }
    if (!ParsePort(p.value("text-port"), &opt.textPort)) {
        Err() << "nxsim: --text-port must be 0..65535\n";
        return 2;
    }
    // --station wins over --empty: with both, the file is loaded and --empty is ignored. Either
    // way the --slot options below are applied on top.
    if (p.isSet("station")) {
        QString error;
        if (!nxsim::LoadStationFile(p.value("station"), &opt.station, &error)) {
            Err() << "nxsim: " << error << "\n";
            return 2;
        }
    } else if (p.isSet("empty")) {
        opt.station = nxsim::StationConfig::Empty();
    }
    for (const QString& s : p.values("slot")) {
        const int colon = s.indexOf(':');
        bool ok = false;
        // colon > 0 demands a number before the colon: "KB-540" and ":KB-540" give slot -1 with ok
        // false. "3:KB-540" gives slot 3 and module text "KB-540".
        const int slot = colon > 0 ? s.left(colon).toInt(&ok) : -1;
        if (!ok || slot < 0 || slot >= nxsim::kSlotCount) {
            Err() << "nxsim: --slot '" << s << "': expected N:MODULE with N = 0..7\n";
            return 2;
        }
        // A one-slot station text goes through the station file parser, so --slot takes the same
        // module forms the file format does, "empty" included.
        QString station = QString("[slot %1]\nmodule = %2\n").arg(slot).arg(s.mid(colon + 1));
        nxsim::StationConfig one;
        QString error;
        if (!nxsim::ParseStationText(station, &one, &error)) {
            // Drops everything up to the first ": " of the parser's message, so the rest reads
            // after the option's own prefix.
            Err() << "nxsim: --slot '" << s << "': " << error.section(": ", 1) << "\n";
            return 2;
        }
        // Only the named slot is copied from the parsed config; a later --slot for the same slot
        // replaces an earlier one.
        opt.station.slot[static_cast<size_t>(slot)] = one.slot[static_cast<size_t>(slot)];
    }
    // Applied after the file and the slots, so it overrides the Net ID of either.
    if (p.isSet("net-id")) {
        bool ok = false;
        const int id = p.value("net-id").toInt(&ok);
        if (!ok || id < 1 || id > 247) {
            Err() << "nxsim: --net-id must be 1..247\n";
            return 2;
        }
        opt.station.netId = id;
    }
    if (p.isSet("controller")) opt.station.controllerName = p.value("controller");
    if (p.isSet("fw-version")) opt.station.fwVersionText = p.value("fw-version");
    for (const char* key : {"mcu-version", "lib-version"}) {
        if (!p.isSet(key)) continue;
        bool ok = false;
        const uint v = p.value(key).toUInt(&ok);
        if (!ok || v > 32767) {
            Err() << "nxsim: --" << key << " must be 0..32767\n";
            return 2;
        }
        (QLatin1String(key) == QLatin1String("mcu-version") ? opt.station.mcuVersion
                                                            : opt.station.libVersion) =
            static_cast<uint16_t>(v);
    }
    opt.anyUnitId = p.isSet("any-unit-id");
    opt.requirePreOp = !p.isSet("no-preop-check");
    opt.liveInputs = !p.isSet("static-inputs");
    // A long-running program keeps at most 10000 log entries; older ones are dropped.
    opt.logLimit = 10000;

    // Prints the station with every station option above applied, before any port is bound and
    // before the fault options are checked.
    if (p.isSet("print-station")) {
        Out() << nxsim::StationText(opt.station);
        Out().flush();
        return 0;
    }

    int replyDelayMs = 0;
    int serviceTimeMs = 0;
    int loseEvery = 0;
    int repeatEvery = 0;
    int repeatGapMs = 100;
    int junkEvery = 0;
    // The fault options given must be non-negative, and the "every" options at least 1.
    // --repeat-gap reports isSet only when given, so without it repeatGapMs keeps 100.
    for (auto [key, value, low, high] : {std::tuple{"reply-delay", &replyDelayMs, 0, 60000},
                                         std::tuple{"service-time", &serviceTimeMs, 0, 60000},
                                         std::tuple{"lose-every", &loseEvery, 1, 1000000},
                                         std::tuple{"repeat-every", &repeatEvery, 1, 1000000},
                                         std::tuple{"repeat-gap", &repeatGapMs, 0, 60000},
                                         std::tuple{"junk-every", &junkEvery, 1, 1000000}}) {
        if (!p.isSet(key)) continue;
        bool ok = false;
        *value = p.value(key).toInt(&ok);
        if (!ok || *value < low || *value > high) {
            Err() << "nxsim: --" << key << " must be " << low << ".." << high << "\n";
            return 2;
        }
    }
    // Only the first fault rule that matches a request applies: the two
    // would not add up.
    if (replyDelayMs > 0 && serviceTimeMs > 0) {
        Err() << "nxsim: --reply-delay and --service-time cannot be combined\n";
        return 2;
    }
    // A lost request is taken before the others' rules see it, so losing
    // combines with everything; a repeated or junk-led reply would go out
    // undelayed.
    for (auto [key, every] :
         {std::pair{"repeat-every", repeatEvery}, std::pair{"junk-every", junkEvery}}) {
        if (every > 0 && (replyDelayMs > 0 || serviceTimeMs > 0)) {
            Err() << "nxsim: --" << key << " cannot be combined with --reply-delay or "
                  << "--service-time\n";
            return 2;
        }
    }

    nxsim::StationSim sim;
    if (p.isSet("log")) {
        QObject::connect(&sim, &nxsim::StationSim::frameLogged, &app, [&sim](quint64 seq) {
            // logSince(seq - 1) starts at the entry just logged; the seq check skips the entries
            // logged since. If the log limit has already dropped that entry, nothing is printed.
            for (const nxsim::LogEntry& e : sim.logSince(seq - 1)) {
                if (e.seq != seq) continue;
                const bool text = e.channel == nxsim::Channel::Text;
                Out() << e.msecs << " ms  " << (text ? "text" : "modbus") << "#" << e.connection
                      << (e.direction == nxsim::Direction::Received ? " <- " : " -> ")
                      << (text ? QString::fromLatin1(e.bytes) : Hex(e.bytes))
                      << (e.copy ? " (copy)" : "") << (e.swallowed ? " (lost)" : "") << "\n";
                Out().flush();
            }
        });
    }
    QString error;
    if (!sim.start(opt, &error)) {
        Err() << "nxsim: " << error << "\n";
        return 1;
    }
    // A standing rule of the command line: every matching request from now on.
    const auto standing = [&sim](nxsim::FaultKind kind, int every, int delayMs = 0,
                                 bool foreignOnly = false) {
        nxsim::FaultRule rule;
        rule.kind = kind;
        rule.every = every;
        rule.delayMs = delayMs;
        rule.foreignOnly = foreignOnly;
        rule.count = -1;
        sim.addFault(rule);
    };
    // Rules are tried in the order added, so loss comes first and the others count only the
    // requests it passes. With --lose-every 3 --repeat-every 2, requests 1, 4, 7 are lost. The
    // passed ones are 2, 3, 5, 6, 8, and the 1st, 3rd and 5th of them (2, 5, 8) are repeated.
    if (loseEvery > 0) standing(nxsim::FaultKind::NoReply, loseEvery);
    if (p.isSet("swallow-foreign")) standing(nxsim::FaultKind::NoReply, 0, 0, true);
    if (repeatEvery > 0) standing(nxsim::FaultKind::Repeat, repeatEvery, repeatGapMs);
    // Of the requests the rules above pass.
    if (junkEvery > 0) standing(nxsim::FaultKind::LeadingJunk, junkEvery);
    // Added last with every = 0 and count = -1, it takes each request that no earlier rule took.
    // The checks above leave no Repeat or LeadingJunk rule beside it.
    if (replyDelayMs > 0 || serviceTimeMs > 0) {
        nxsim::FaultRule late;
        late.kind = replyDelayMs > 0 ? nxsim::FaultKind::Delay : nxsim::FaultKind::ServiceTime;
        late.delayMs = replyDelayMs > 0 ? replyDelayMs : serviceTimeMs;
        late.count = -1;
        sim.addFault(late);
    }
    Out() << "nxsim: Modbus TCP on " << opt.address.toString() << " port " << sim.modbusPort()
          << ", text commands on port " << sim.textPort() << ", Net ID " << opt.station.netId
          << "\n";
    // The ports actually bound, which differ from the requested ones when 0 picked a free port, in
    // a key=value form a script can read.
    Out() << "modbus-port=" << sim.modbusPort() << "\n";
    Out() << "text-port=" << sim.textPort() << "\n";
    Out().flush();
    const int rc = app.exec();
    // Stops the servers and their thread before sim is destroyed at the end of main.
    sim.stop();
    return rc;
}
