#include <QTest>
class ServiceFrontTest : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(ServiceFrontTest)
#include "tst_service_front.moc"
