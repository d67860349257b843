// The account counting on the kernel's own connection and counters, without a window: the end-to-end
// tests of traffic run it in their network namespace and read what it tells. Each line on stdout is one
// event: "online", "lost", or "bytes NAME RECEIVED SENT" for each entry of AccountEvents::bytesCounted.
// A line "quit" on stdin ends the run as the program's end does, with its last save.
//   traffic_watch [--every-second] [--interface NAME] [--samples]   (the probe's samples on stderr)
#include "ScriptedPlatform.h"
#include "core/Account.h"
#include "core/ConnectionTraffic.h"
#include "platform/ConnectionQuery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The scripted platform with the real connection and clocks.
class KernelPlatform : public ScriptedPlatform
{
public:
    explicit KernelPlatform(ConnectionQuery& query)
        : m_query(query)
    {
        m_clock.start();
    }
    bool isConnected() override { return m_query.isConnected(); }
    bool connectionUnchanged() override { return m_query.unchanged(); }
    qint64 monotonicMilliseconds() const override { return m_clock.elapsed(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }

private:
    ConnectionQuery& m_query;
    QElapsedTimer m_clock;
};

// Prints what the probe hands over, for whoever looks into a failing case.
class PrintingProbe : public TrafficProbe
{
public:
    explicit PrintingProbe(TrafficProbe& probe)
        : m_probe(probe)
    { }
    QList<LinkSample> linkSamples(bool readNow) override
    {
        const QList<LinkSample> samples = m_probe.linkSamples(readNow);
        for (const LinkSample& sample : samples)
            std::fprintf(stderr, "sample %d index %d %s counters %d %llu %llu counted %d\n", int(sample.kind),
                         sample.index, sample.name.constData(), int(sample.hasCounters),
                         static_cast<unsigned long long>(sample.received),
                         static_cast<unsigned long long>(sample.sent), int(sample.counted));
        return samples;
    }

private:
    TrafficProbe& m_probe;
};

class Teller : public AccountEvents
{
public:
    void secondCounted(const QDateTime&, qint64, qint64) override
    {
        if (!m_online)
            say("online");
        m_online = true;
    }
    void bytesCounted(const QDateTime&, const QList<InterfaceBytes>& moved) override
    {
        for (const InterfaceBytes& bytes : moved)
            say("bytes " + bytes.interface + ' ' + QByteArray::number(bytes.received) + ' '
                + QByteArray::number(bytes.sent));
    }
    void connectionLost() override
    {
        m_online = false;
        say("lost");
    }

private:
    static void say(const QByteArray& line)
    {
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    bool m_online = false;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    bool everySecond = false;
    bool printSamples = false;
    QList<QByteArray> chosen;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--every-second") == 0)
            everySecond = true;
        else if (std::strcmp(argv[i], "--samples") == 0)
            printSamples = true;
        else if (std::strcmp(argv[i], "--interface") == 0 && i + 1 < argc)
            chosen.append(QByteArray(argv[++i]));
    }
    ConnectionQuery query(chosen);
    KernelPlatform platform(query);
    Account account(platform);
    ConnectionTraffic traffic(query);
    PrintingProbe printing(traffic);
    account.setTrafficProbe(printSamples ? static_cast<TrafficProbe*>(&printing) : &traffic);
    account.setBytesEverySecond(everySecond);
    Teller teller;
    account.addListener(&teller);
    if (!account.start())
        return 1;
    QTimer second;
    second.setTimerType(Qt::PreciseTimer);
    QObject::connect(&second, &QTimer::timeout, [&account] { account.poll(); });
    second.start(1000);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&account, &input] {
        char line[64] = {};
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (got <= 0 || std::strncmp(line, "quit", 4) == 0) {
            input.setEnabled(false);
            account.save();
            QCoreApplication::quit();
        }
    });
    return QCoreApplication::exec();
}
