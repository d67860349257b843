// A statistics module of the interface before this one, for the loader's tests: it loads, and is no
// factory of the window the program asks for.
#include <QObject>
#include <QtPlugin>

class OlderStatisticsFactory
{
public:
    virtual ~OlderStatisticsFactory() = default;
    virtual int version() const = 0;
};

#define OlderStatisticsFactory_iid "org.example.quellora.StatisticsFactory/2"
Q_DECLARE_INTERFACE(OlderStatisticsFactory, OlderStatisticsFactory_iid)

class FakeOlderStatisticsPlugin : public QObject, public OlderStatisticsFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID OlderStatisticsFactory_iid)
    Q_INTERFACES(OlderStatisticsFactory)

public:
    int version() const override { return 2; }
};

#include "FakeOlderStatisticsModule.moc"
