#pragma once

#include "FileDescriptor.h"
#include "LinkSample.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <memory>
#include <vector>

class QSocketNotifier;
struct nlmsghdr;

// Whether the machine is online: whether the internet is reachable by its routes. The kernel is asked
// which route it would take to a few addresses spread over the public IPv4 and the global IPv6 space;
// the machine is online when most of them, in either family, leave by a unicast route through an
// interface that is up, has a carrier and is not the loopback. A local network, a bogon blackhole or a
// documentation prefix covers at most one of them, and a VPN that splits the space in halves covers them
// all; a blackhole, unreachable or prohibit default (a kill switch) covers them all too, and counts as
// offline. Policy rules are followed as the kernel follows them. The lookups go out as one batch on one
// netlink socket, opened with the query and kept, so that the answer does not hang on a descriptor the
// process may have run out of; each lookup costs the same whatever the size of the tables, and sends
// nothing. The same socket hears of every change of links, routes and rules, so a poll in which nothing
// changed keeps the last answer without asking again. Where the thread has an event loop, the loop
// watches the socket and reads the notices as they come; it looks at its sockets before it runs the
// timers of the same wake, so a poll that runs a moment after the loop looked (a timer on time, nothing
// else in that wake) can go by what the loop found, and any other poll reads the socket itself: a change
// the kernel told of before the poll counts at that poll. The link notices carry the links' 64-bit byte
// counters, and each asking reads those of the links counted before it and after it, in the same batch
// (or one request more, where a link counts that the batch did not read): the bytes are counted from what
// the socket hears anyway. The bytes count on every link the internet's routes leave by: each family's,
// each next hop of a route over several, or every chosen interface that would count; where one of them
// is a tunnel, on the tunnels alone, since what they carry goes over the other links once more (and where
// none is, on the PPP links alone, which may go over the others too); a link stacked on another of them
// (a VLAN) is on that one's counters already.
class ConnectionQuery
{
public:
    // With interfaces chosen, only they count: the paid lines, where the machine has others. The time
    // counts while any of them does, on the first that does; the bytes of each that does.
    // Names are the kernel's bytes, whatever their encoding.
    explicit ConnectionQuery(QList<QByteArray> chosenInterfaces = {});
    ~ConnectionQuery();

    void setChosenInterfaces(const QList<QByteArray>& names);
    const QList<QByteArray>& chosenInterfaces() const { return m_chosen; }

    // Asks the kernel now. A chosen interface counts while the internet is reachable, the interface is
    // up with a carrier, and the internet is reachable by its own routes too: it carries the internet
    // route itself, or it holds a default route of its own under a tunnel (or a better route) that does.
    // loopLookedJustNow: the event loop looked at the socket a moment ago (see loopLookedLately()), and
    // found nothing or read it: the poll then makes no system call of its own unless something changed.
    bool isConnected(bool loopLookedJustNow = false);
    // Whether a poll from a repeating timer of the event loop comes a moment after the loop last looked
    // at its sockets: the timer, of the given interval, fires remaining milliseconds before its next
    // time, sinceLast milliseconds after its last firing. A timer that came late (something else ran in
    // its wake, or the thread was held) does not; nor one that Qt put back after firing too late.
    static bool loopLookedLately(int remaining, int interval, qint64 sinceLast);
    // How late a timer may come for the loop's look to stand: a change less than this before a poll
    // cannot be told from one just after it.
    static constexpr int lookStandsFor = 2;
    // Drops the kept answer: the next isConnected() asks the kernel whatever changed.
    void forget() { m_fresh = false; }
    // Whether the last isConnected() found the answer of the one before it standing: no change of links,
    // routes or rules was heard of in between, and the kernel, where it was asked again, said the same.
    bool unchanged() const { return m_unchanged; }
    // The interface the latest answer counted on; empty when it found none. Named again only when it
    // changed.
    QByteArray countedInterface();
    QByteArray connectedInterface()
    {
        isConnected();
        return countedInterface();
    }

    // What was heard and read since the last call; with readNow, the links counted are read as well
    // where the last exchange did not read them.
    QList<LinkSample> linkSamples(bool readNow);
    // The links whose bytes count, by index, as the latest answer found them; empty offline, or where
    // no counters are read.
    const QList<int>& countedLinks() const { return m_countedLinks; }
    // A query whose bytes nobody counts asks for no counters; notices are heard either way.
    void setReadsCounters(bool reads) { m_readsCounters = reads; }

    // One interface of the system as a settings page shows it.
    struct Interface
    {
        QByteArray name;
        bool up = false;
        bool carrier = false;
        bool loopback = false;
        // The internet is reachable by its own routes: chosen, it would count.
        bool defaultRoute = false;
        // It carries the route to the internet now.
        bool internet = false;
    };
    static QList<Interface> interfaces();

    // How a link's packets go: over a link of their own, or wrapped (a tunnel's, a PPP link's that may be),
    // and the link here it is stacked on (a VLAN's, a macvlan's), 0 for none.
    struct Carriage
    {
        char wrapping = 0;
        int over = 0;
    };
    // A batch of lookups sent at once, and what the kernel answered to each.
    struct Answer;
    class Batch;

private:
    bool open();
    bool exchange(Batch& batch);
    bool send(Batch& batch, int from, int to, quint32 base);
    // Reads the replies to places [from, to) that came; how many did not. Sets dropped when replies were
    // lost to a full buffer.
    int receive(Batch& batch, int from, int to, quint32 base, bool* dropped);
    // Whether error says the socket is gone; if so it is let go of.
    bool lost(int error);
    // Whether the query's number still names its socket.
    bool stillOurs() const;
    // The indexes of all links; empty when the kernel could not be asked.
    QList<int> linkIndexes();
    // Asks the kernel and keeps the answer in m_countedIndex; false when the kernel could not be asked.
    // The counters of the links counted before and after are kept as readings.
    bool ask();
    bool askKernel(QList<LinkSample>* read);
    // Of the links the internet leaves by, those whose bytes count; reads those of them the exchange did
    // not, so that each is known and read as it begins to count.
    void chooseCounted(const QList<int>& routeLinks, QList<LinkSample>* read);
    // Reads the counters of the links counted in an exchange of its own.
    void readCounted();
    // A link's counters added to the batch: alone where what it is and its name are known.
    int addReading(Batch& batch, int index) const;
    LinkSample reading(const Answer& answer, bool counted) const;
    // A link notice among what the socket received.
    void heard(const nlmsghdr* message);
    void keep(const LinkSample& sample);
    // Reads the change notices that came since the last poll; whether there were any.
    bool changed();
    // The event loop found notices waiting: the kept answer is old.
    void noticesWaiting();

    FileDescriptor m_socket;
    // The event loop's watch of the socket, where the thread has a loop.
    std::unique_ptr<QSocketNotifier> m_watch;
    // The socket's port: replies to this process carry it, notices of others' changes do not.
    quint32 m_port = 0;
    quint32 m_sequence = 0;
    // The last answer holds until a change is heard of, and at most this many polls.
    static constexpr int askedAtLeastEvery = 30;
    bool m_fresh = false;
    bool m_unchanged = false;
    int m_sinceAsked = 0;
    QList<QByteArray> m_chosen;
    // The chosen interfaces' indexes as last seen; 0 where one was not there.
    QList<int> m_chosenIndexes;
    int m_countedIndex = 0;
    int m_namedIndex = 0;
    QByteArray m_countedName;
    // The links the internet left by at the last asking, all read at the next, and of them those whose
    // bytes count.
    QList<int> m_routeLinks;
    QList<int> m_countedLinks;
    // How a link's packets go (over a link of their own, or wrapped over another, or on top of another
    // here), by its index, as long as no notice says the index may be another link's.
    QHash<int, Carriage> m_carriages;
    // The links' names by index, as last read or heard of, as long as no notice says the index may be
    // another link's.
    QHash<int, QByteArray> m_names;
    std::vector<char> m_replies;
    // What was heard and read of the links, not yet taken.
    QList<LinkSample> m_samples;
    // The links counted were read since the samples were last taken.
    bool m_countedRead = false;
    bool m_readsCounters = true;
    // More samples than this without anyone taking them are let go of as lost notices.
    static constexpr int mostSamplesKept = 1024;
};
