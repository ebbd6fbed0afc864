/*
 * Checks the tray icon at two levels. Most tests run in this process on the shared widget
 * application, drive the wrapper directly and read the result back from the QSystemTrayIcon
 * beneath it. The last one starts a probe program on a virtual screen and a private bus, while
 * this process plays the desktop: the watcher records the probe's item, and the test then reads
 * its tool tip and activates it. The watcher answers only while this thread's event loop runs, so
 * the waits there pump events instead of blocking.
 */
#include "General.TrayIcon.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include "ProbeProcess.h"
#include "DesktopTestSupport.h"
#include "TestSupport.h"
#include "WidgetTestApp.h"

namespace {

using namespace std::chrono_literals;

// Counts how often the icon is handed to the tray.
class CountingTrayIcon : public TTrayIcon {
public:
  using TTrayIcon::TTrayIcon;
  // Counts, then forwards, so the real tray is still updated. Calls made by the base constructor
  // are not counted, because virtual dispatch does not reach this class until the base is built.
  void UpdateIcon() override
  {
    ++Updates;
    TTrayIcon::UpdateIcon();
  }
  int Updates = 0;
};

QImage Filled(const QColor& c)
{
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(c);
  return image;
}

// Reads the centre of the 16x16 picture and masks off alpha, so an opaque red 0xFFFF0000 compares
// as 0xFF0000. Expected values need the same mask, as qRgb sets alpha to 255.
QRgb IconPixel(const QIcon& icon)
{
  return icon.pixmap(16, 16).toImage().pixel(8, 8) & 0xFFFFFF;
}

class TrayIconTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Qt needs the application object before any pixmap, menu or tray icon is made.
    wltest::WidgetApp();
    // The display name belongs to the whole process and HintAndTip replaces it with a long one, so
    // it is set again before each test.
    QApplication::setApplicationDisplayName(QStringLiteral("Wardlight"));
  }
};

TEST_F(TrayIconTest, HintAndTip)
{
  CountingTrayIcon tray;
  EXPECT_EQ(tray.TipText(), QStringLiteral("Wardlight"));
  EXPECT_EQ(tray.TrayObject()->toolTip(), QStringLiteral("Wardlight"));
  EXPECT_FALSE(tray.Visible());

  tray.Updates = 0;
  tray.SetHint(QStringLiteral("Wardlight: 3 hosts"));
  EXPECT_EQ(tray.Updates, 1);
  EXPECT_EQ(tray.TrayObject()->toolTip(), QStringLiteral("Wardlight: 3 hosts"));
  // The same text again does nothing.
  tray.SetHint(QStringLiteral("Wardlight: 3 hosts"));
  EXPECT_EQ(tray.Updates, 1);
  // An empty hint shows the application title.
  tray.SetHint(QString());
  // Going back to the title counts as a change of text, hence a second update.
  EXPECT_EQ(tray.Updates, 2);
  EXPECT_EQ(tray.TipText(), QStringLiteral("Wardlight"));

  // Long texts are cut at 127 UTF-16 units, never inside a surrogate pair.
  const QString long200(200, QLatin1Char('x'));
  tray.SetHint(long200);
  EXPECT_EQ(tray.TipText(), long200.left(127));
  const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two units
  // The pair takes units 126 and 127 counted from zero, so a plain cut at 127 would keep only its
  // first half. The whole character goes and 126 units remain.
  const QString split = QString(126, QLatin1Char('a')) + face + QStringLiteral("tail");
  tray.SetHint(split);
  EXPECT_EQ(tray.TipText(), QString(126, QLatin1Char('a')));
  // Here 125 + 2 = 127 units, so the pair just fits and only the tail is dropped.
  const QString whole = QString(125, QLatin1Char('a')) + face + QStringLiteral("tail");
  tray.SetHint(whole);
  EXPECT_EQ(tray.TipText(), QString(125, QLatin1Char('a')) + face);
  EXPECT_EQ(TruncateUtf16(QStringLiteral("abc"), 127), QStringLiteral("abc"));
  // A limit of one unit cannot hold a pair, so nothing is left.
  EXPECT_EQ(TruncateUtf16(face, 1), QString());

  // A long title is cut the same way.
  QApplication::setApplicationDisplayName(long200);
  // A fresh icon without a hint, so that its text comes from the display name set just before.
  TTrayIcon titled;
  EXPECT_EQ(titled.TipText(), long200.left(127));
}

TEST_F(TrayIconTest, OneClickPerTrigger)
{
  TTrayIcon tray;
  int clicks = 0;
  QObject* sender = nullptr;
  tray.OnClick = [&](QObject* s) {
    ++clicks;
    sender = s;
  };
  QSystemTrayIcon* t = tray.TrayObject();
  // Emitting the signal by hand stands for the desktop's click. The handler has to run within the
  // emit, since the counter is checked on the next line.
  emit t->activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(sender, &tray);
  emit t->activated(QSystemTrayIcon::Context);
  emit t->activated(QSystemTrayIcon::MiddleClick);
  emit t->activated(QSystemTrayIcon::Unknown);
  EXPECT_EQ(clicks, 1);
  emit t->activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(clicks, 2);
  // Without a handler a click does nothing.
  tray.OnClick = nullptr;
  emit t->activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(clicks, 2);
}

TEST_F(TrayIconTest, IconChangedWhileHiddenIsShownLater)
{
  TTrayIcon tray;
  QMenu menu;
  tray.SetPopupMenu(&menu);
  EXPECT_EQ(tray.PopupMenu(), &menu);
  EXPECT_EQ(tray.TrayObject()->contextMenu(), &menu);

  QImage source = Filled(Qt::red);
  tray.Icon().Assign(source);
  // The icon holds its own copy of the pixels.
  source.fill(Qt::green);
  EXPECT_EQ(IconPixel(tray.TrayObject()->icon()), qRgb(255, 0, 0) & 0xFFFFFF);

  // Shown once and hidden again, so the next icon change meets a tray that has already been on
  // screen, not one that was never shown.
  tray.SetVisible(true);
  tray.SetVisible(false);
  tray.Icon().Assign(Filled(Qt::blue));
  EXPECT_FALSE(tray.TrayObject()->isVisible());
  EXPECT_EQ(IconPixel(tray.TrayObject()->icon()), qRgb(0, 0, 255) & 0xFFFFFF);
  tray.SetVisible(true);
  EXPECT_TRUE(tray.Visible());
  EXPECT_EQ(IconPixel(tray.TrayObject()->icon()), qRgb(0, 0, 255) & 0xFFFFFF);

  // The application's own icon.
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(Filled(Qt::yellow))));
  tray.Icon().AssignApplicationIcon();
  EXPECT_EQ(IconPixel(tray.TrayObject()->icon()), qRgb(255, 255, 0) & 0xFFFFFF);
  EXPECT_EQ(tray.GetIconSize().Width, GetOSUtil().GetSmallIconSize().Width);
}

TEST_F(TrayIconTest, OwnedByItsOwner)
{
  auto* owner = new QObject;
  // QPointer turns null when its object is destroyed, which lets the test see the deletion without
  // touching freed memory. The tray is on the heap because its QObject parent deletes it, here
  // while it is still visible.
  QPointer<TTrayIcon> tray = new TTrayIcon(owner);
  tray->SetVisible(true);
  delete owner;
  EXPECT_TRUE(tray.isNull());
}

// --- a real desktop: Xvfb, a private session bus and a status-notifier watcher ---------------------

const char* kWatcherXml = R"(<interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface>
)";

// The smallest watcher a tray client needs: it says a host is there and records the items.
class Watcher : public QDBusVirtualObject {
public:
  QString introspect(const QString&) const override { return QString::fromLatin1(kWatcherXml); }
  // Returning true tells QtDBus that the message has been dealt with, so every branch must send
  // its own reply. Unknown members get an error reply, which keeps a caller from waiting for its
  // time-out.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
  {
    const QList<QVariant> args = message.arguments();
    const QString member = message.member();
    if (member == QLatin1String("Introspect")) {
      connection.send(message.createReply(QStringLiteral("<node>") + QString::fromLatin1(kWatcherXml) +
                                          QStringLiteral("</node>")));
      return true;
    }
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
      // Get carries the interface and then the property name, so the name is the second argument.
      // GetAll carries the interface alone and leaves the name empty.
      const QString name = args.size() > 1 ? args[1].toString() : QString();
      if (member == QLatin1String("Get"))
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(Property(name)))));
      else if (member == QLatin1String("GetAll"))
        connection.send(message.createReply(QVariantMap{
            {"RegisteredStatusNotifierItems", Property("RegisteredStatusNotifierItems")},
            {"IsStatusNotifierHostRegistered", true},
            {"ProtocolVersion", 0}}));
      else
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
      return true;
    }
    if (member == QLatin1String("RegisterStatusNotifierItem") && !args.isEmpty()) {
      // A client may register with a bus name or with an object path. For "/Foo" sent by ":1.7"
      // the item becomes service ":1.7", path "/Foo"; for a bus name the path stays
      // "/StatusNotifierItem".
      QString service = args[0].toString(), path = QStringLiteral("/StatusNotifierItem");
      if (service.startsWith(QLatin1Char('/'))) {
        path = service;
        service = message.service();
      }
      Items.append({service, path});
      connection.send(message.createReply());
      return true;
    }
    if (member == QLatin1String("RegisterStatusNotifierHost")) {
      connection.send(message.createReply());
      return true;
    }
    connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
    return true;
  }
  // Any name other than the two tested yields the item list, each entry being service and path
  // joined, such as ":1.7/StatusNotifierItem".
  QVariant Property(const QString& name) const
  {
    if (name == QLatin1String("IsStatusNotifierHostRegistered"))
      return true;
    if (name == QLatin1String("ProtocolVersion"))
      return 0;
    QStringList list;
    for (const auto& [service, path] : Items)
      list << service + path;
    return list;
  }
  QList<std::pair<QString, QString>> Items;
};

// Runs the event loop until the state is reached; the time limit only guards against a state that
// never comes.
template <typename F>
bool PumpUntil(F done, std::chrono::milliseconds timeout = 2min)
{
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (done())
      return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last look, since the state may have been reached during the final sleep.
  return done();
}

// Starts Xvfb on a display it chooses itself among those free (two tests side by side never get
// one number) and waits until it serves it; answers the display's name, or an empty text.
std::string StartVirtualScreen(const std::filesystem::path& folder, wltest::PeerProcess& xvfb)
{
  // The log path is passed as $1 and not pasted into the command, so blanks in it do no harm. With
  // exec the shell becomes Xvfb itself, so no shell stays between it and the test. Xvfb writes its
  // display number to descriptor 1.
  if (!xvfb.Start({"sh", "-c", "exec Xvfb -displayfd 1 -nolisten tcp -screen 0 640x480x24 2>\"$1\"", "sh",
                   (folder / "xvfb.log").string()},
                  folder / "display"))
    return {};
  const std::string number = wltest::AnnouncedLine(folder / "display", xvfb);
  return number.empty() ? std::string() : ":" + number;
}

TEST_F(TrayIconTest, RegistersWithARealWatcherAndActivateClicks)
{
  if (!wltest::HaveProgram("dbus-daemon") || !wltest::HaveProgram("Xvfb"))
    GTEST_SKIP() << "dbus-daemon or Xvfb absent";
  // Declared before the processes, so it is destroyed after them and their logs and output files
  // have a folder until then.
  wltest::TempDir tmp;
  wltest::PeerProcess daemon;
  const QString address = QString::fromStdString(wltest::StartPrivateSessionBus(tmp.Path(), daemon));
  ASSERT_FALSE(address.isEmpty()) << wltest::ReadFileText(tmp / "daemon.log");
  wltest::PeerProcess xvfb;
  const std::string display = StartVirtualScreen(tmp.Path(), xvfb);
  ASSERT_FALSE(display.empty()) << wltest::ReadFileText(tmp / "xvfb.log");

  QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("tray-watcher"));
  ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
  Watcher watcher;
  // The object is in place before the service name is claimed, and both before the probe starts,
  // so a client that finds the name also finds the watcher behind it.
  ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher));
  ASSERT_TRUE(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

  wltest::Probe probe({"Wardlight \xE2\x80\x93 2 hosts due"},
                      {{"DBUS_SESSION_BUS_ADDRESS", address.toStdString()},
                       {"DISPLAY", display},
                       {"QT_QPA_PLATFORM", "xcb"},
                       {"XDG_RUNTIME_DIR", tmp.Path().string()},
                       {"ASAN_OPTIONS", "detect_leaks=0"}},
                      WL_TRAY_PROBE);
  std::string line;
  ASSERT_TRUE(PumpUntil([&] {
    // Waits only a millisecond per round, so the loop soon returns to the probe's D-Bus calls. A
    // line once read is kept, not overwritten by the next.
    if (line.empty())
      line = probe.Line(1ms);
    return !line.empty();
  })) << wltest::ReadFileText(tmp / "xvfb.log");
  EXPECT_EQ(line, "VISIBLE");
  // A separate wait, as the probe's output and its registration travel by different channels and
  // may arrive in either order.
  ASSERT_TRUE(PumpUntil([&] { return !watcher.Items.isEmpty(); })) << "no item registered";
  const auto [service, path] = watcher.Items.front();

  // The item's tool tip is ours.
  QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("ToolTip");
  QDBusMessage reply;
  bool replied = false;
  // Asynchronous, so this thread can go on answering the probe while it waits. With a blocking
  // call each side could wait for the other.
  QDBusPendingCall pending = bus.asyncCall(get);
  ASSERT_TRUE(PumpUntil([&] { return pending.isFinished(); }));
  reply = pending.reply();
  replied = reply.type() == QDBusMessage::ReplyMessage;
  ASSERT_TRUE(replied) << reply.errorMessage().toStdString();
  // Get wraps the value in a variant. The tool tip is a structure of icon name, picture array,
  // title and text, and must be read in that order, so the pictures are read through although they
  // are not used.
  const QDBusArgument tip = reply.arguments().at(0).value<QDBusVariant>().variant().value<QDBusArgument>();
  QString iconName, title, text;
  tip.beginStructure();
  tip >> iconName;
  tip.beginArray();
  while (!tip.atEnd()) {
    int w = 0, h = 0;
    QByteArray data;
    tip.beginStructure();
    tip >> w >> h >> data;
    tip.endStructure();
  }
  tip.endArray();
  tip >> title >> text;
  tip.endStructure();
  // The hint may be carried in either field, so one match is enough.
  EXPECT_TRUE(title == QString::fromUtf8("Wardlight \xE2\x80\x93 2 hosts due") ||
              text == QString::fromUtf8("Wardlight \xE2\x80\x93 2 hosts due"))
      << title.toStdString() << " / " << text.toStdString();

  // Activating the item is a click.
  QDBusMessage activate =
      QDBusMessage::createMethodCall(service, path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
  activate << 10 << 10;
  // Sent without waiting for a reply; the proof that it arrived is the line the probe prints.
  bus.call(activate, QDBus::NoBlock);
  std::string click;
  ASSERT_TRUE(PumpUntil([&] {
    if (click.empty())
      click = probe.Line(1ms);
    return !click.empty();
  }));
  EXPECT_EQ(click, "CLICK");
  probe.Kill(SIGTERM);
  bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
  // The bus must let go of the watcher before that local object is destroyed.
  bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
  QDBusConnection::disconnectFromBus(QStringLiteral("tray-watcher"));
}

}  // namespace
