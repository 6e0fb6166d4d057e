#include "LinkTestFixture.h"

#include "core/link/Commands.h"
#include "core/link/PumpWait.h"
#include "core/link/Transaction.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>

TEST(HidLinkOpen, FilterTableAndManufacturerCheck)
{
    struct Case {
        const char* name;
        HidDeviceInfo info;
        bool opens;
    } cases[] = {
        {"4-wire, 0x0110, longer maker name", ProgrammerInfo("a", 0x004F, 0x0110, "KORVANI Lighting Co."), true},
        {"3-wire, 0x0202", ProgrammerInfo("a", 0x0050, 0x0202, "KORVANI"), true},
        {"version 0x0111", ProgrammerInfo("a", 0x004F, 0x0111), false},
        {"product 0x0051", ProgrammerInfo("a", 0x0051, 0x0110), false},
        {"lower-case maker", ProgrammerInfo("a", 0x004F, 0x0110, "korvani"), false},
        {"short maker name", ProgrammerInfo("a", 0x004F, 0x0110, "KORVA"), false},
        {"maker name elsewhere", ProgrammerInfo("a", 0x004F, 0x0110, "X KORVANI"), false},
    };
    for (Case& c : cases) {
        FakeHidBackend bus;
        bus.addDevice(c.info);
        CHidLink link(bus, nullptr, nullptr, nullptr);
        link.Init();
        link.Open();
        EXPECT_EQ(link.IsConnected(), c.opens) << c.name;
        if (c.opens) {
            EXPECT_EQ(link.ProductId(), c.info.productId) << c.name;
        }
    }

    // Another vendor, and a device whose strings could not be read.
    FakeHidBackend bus;
    HidDeviceInfo otherVendor = ProgrammerInfo("b", 0x004F);
    otherVendor.vendorId = 0x0484;
    bus.addDevice(otherVendor);
    HidDeviceInfo unreadable = ProgrammerInfo("c", 0x004F);
    unreadable.manufacturerOk = false;
    bus.addDevice(unreadable);
    bus.addDevice(ProgrammerInfo("d", 0x0050));
    CHidLink link(bus, nullptr, nullptr, nullptr);
    link.Init();
    link.Open();
    EXPECT_TRUE(link.IsConnected());
    EXPECT_EQ(link.DevicePath(), "d");
    EXPECT_EQ(link.ProductId(), kProductKvProg3Wire);
    EXPECT_EQ(ProgrammerName(link.ProductId()), "KvProg-3Wire");
}

TEST(HidLinkOpen, ProgrammerThatCannotBeOpenedIsLoggedAndWritesReportTheHandle)
{
    FakeHidBackend bus;
    auto device = bus.addDevice(ProgrammerInfo("/dev/hidraw7", 0x004F));
    device->setOpenFails(true, true);
    RecordingPrompts prompts;
    RecordingEventLog events;
    CHidLink link(bus, nullptr, &prompts, &events);
    link.Init();
    link.Open();

    // Still counts as connected, so the page shows and explains itself.
    EXPECT_TRUE(link.IsConnected());
    EXPECT_FALSE(link.IsReadThreadRunning());
    ASSERT_EQ(events.lines().size(), 1);
    EXPECT_TRUE(events.lines()[0].startsWith("KvProg-4Wire found but could not be opened (Permission denied)"));
    EXPECT_TRUE(events.lines()[0].contains("70-velantis-kvprog.rules"));

    const uint8_t report[65] = {};
    EXPECT_EQ(link.WriteReport(report, 65, 500), 0);
    EXPECT_EQ(prompts.messages(), QStringList{"Invalid write handler,Maybe open the device failed!"});
    uint16_t fw = 0, hw = 0;
    EXPECT_FALSE(QueryFirmwareVersion(link, fw, hw));
    uint8_t block[42];
    uint8_t count = 42;
    EXPECT_EQ(ReadDriverBlock(link, block, 0, count), kDataCouldNotStart);

    // Unplugging is still noticed, and a programmer plugged in again opens.
    bus.removeDevice("/dev/hidraw7");
    link.CheckPresence();
    EXPECT_FALSE(link.IsConnected());
    bus.addDevice(ProgrammerInfo("/dev/hidraw8", 0x004F));
    link.Open();
    EXPECT_TRUE(link.IsConnected());
    EXPECT_TRUE(link.IsReadThreadRunning());
}

TEST_F(LinkTest, ReadThreadSortsReportsIntoTheQueues)
{
    std::atomic<int> notices{0};
    link.SetLogNotify([&](int) { ++notices; });
    FakeHidBackend::Bytes full(65, 0x11);
    FakeHidBackend::Bytes shortReport(20, 0x22);
    device->send(shortReport);
    device->send(full);
    ASSERT_TRUE(WaitUntil([&] { return link.LogQueue().Count() == 2; }));
    EXPECT_EQ(link.ReplyQueue().Count(), 1);  // the short one is logged only

    ReportRecord r;
    ASSERT_TRUE(link.PopLogRecord(r));
    EXPECT_EQ(r.direction, 1);
    EXPECT_EQ(r.length, 20u);
    EXPECT_EQ(r.time.hour, 7);
    EXPECT_EQ(r.time.milliseconds, 10);
    ASSERT_TRUE(link.PopLogRecord(r));
    EXPECT_EQ(r.length, 65u);
    EXPECT_FALSE(link.PopLogRecord(r));
    ASSERT_EQ(link.ReplyQueue().Pop(r), ReportQueue::Done);
    EXPECT_EQ(r.data[64], 0x11);
    EXPECT_GE(notices.load(), 1);

    // Once drained, the next report notifies again.
    const int before = notices.load();
    device->send(full);
    ASSERT_TRUE(WaitUntil([&] { return notices.load() == before + 1; }));
}

TEST_F(LinkTest, FullLogQueueStillDeliversTheReply)
{
    FakeHidBackend::Bytes report(65, 0);
    for (int i = 0; i < ReportQueue::kCapacity; ++i)
        device->send(report);
    ASSERT_TRUE(WaitUntil([&] { return link.LogQueue().Count() == ReportQueue::kCapacity; }));
    link.ReplyQueue().Reset();

    uint16_t fw = 0, hw = 0;
    EXPECT_TRUE(QueryFirmwareVersion(link, fw, hw));
    EXPECT_EQ(fw, 5);
    EXPECT_EQ(hw, 1);
    EXPECT_EQ(link.LogQueue().Count(), ReportQueue::kCapacity);  // neither the request nor the reply was logged
}

TEST_F(LinkTest, UnplugEndsTheReadThreadAndLaterWritesReportTheLoss)
{
    uint16_t fw = 0, hw = 0;
    ASSERT_TRUE(QueryFirmwareVersion(link, fw, hw));
    const uint8_t next = link.NextSequence();

    bus.removeDevice(kPath);
    link.CheckPresence();
    EXPECT_FALSE(link.IsConnected());
    EXPECT_TRUE(WaitUntil([&] { return !link.IsReadThreadRunning(); }));

    EXPECT_FALSE(QueryFirmwareVersion(link, fw, hw));
    EXPECT_EQ(prompts.lastMessage(), "Losted USB Device!");

    // Plugged in again: the sequence counter carries on.
    device = bus.addDevice(ProgrammerInfo(kPath, kProductKvProg4Wire));
    device->setResponder(programmer.responder());
    link.Open();
    ASSERT_TRUE(link.IsConnected());
    EXPECT_EQ(link.NextSequence(), static_cast<uint8_t>(next + 1));  // the failed attempt took one
    ASSERT_TRUE(QueryFirmwareVersion(link, fw, hw));
    EXPECT_EQ(device->writes().at(0)[3], static_cast<uint8_t>(next + 1));
}

TEST_F(LinkTest, DeviceGoneMidTransferFailsWithinTheTimeout)
{
    // The programmer answers the first chunk, then disappears without a word.
    std::atomic<int> requests{0};
    respond([&](const FakeHidBackend::Bytes& request) {
        std::vector<FakeHidBackend::Bytes> replies;
        if (++requests == 1)
            replies.push_back(ToBytes(*programmer.answer(request.data(), request.size())));
        else
            bus.removeDevice(kPath);  // the request went out, then the cable was pulled
        return replies;
    });
    uint8_t block[120];
    uint8_t count = 120;
    EXPECT_EQ(ReadProgrammerBlock(link, block, 0, count, 2), kDataNoValidReply);
    EXPECT_EQ(count, 12);  // the remaining count of the failed chunk
    EXPECT_TRUE(WaitUntil([&] { return link.CheckPresence(), !link.IsConnected(); }));
    EXPECT_TRUE(WaitUntil([&] { return !link.IsReadThreadRunning(); }));
}

TEST(HidLinkNotification, SourceThatCannotListenIsReported)
{
    struct Source final : HotplugSource {
        void setCallback(Callback c) override { callback = std::move(c); }
        bool isAvailable() const override { return available; }
        Callback callback;
        bool available = true;
    } source;
    FakeHidBackend bus;
    RecordingPrompts prompts;
    CHidLink link(bus, nullptr, &prompts, nullptr);
    EXPECT_EQ(link.RegisterArrivalNotification(&source, [](HotplugEvent) {}), 1);
    EXPECT_TRUE(source.callback);
    EXPECT_TRUE(prompts.messages().isEmpty());
    source.available = false;
    EXPECT_EQ(link.RegisterArrivalNotification(&source, [](HotplugEvent) {}), 0);
    ASSERT_EQ(prompts.entries().size(), 1u);
    EXPECT_EQ(prompts.entries()[0].text, "RegDevNotification Failure");
    EXPECT_EQ(prompts.entries()[0].icon, MsgIcon::Warning);
}

namespace {

// Records on which thread each message box was asked for.
class ThreadPrompts final : public Prompts {
public:
    MsgResult message(const QString& text, const QString&, MsgIcon, MsgButtons) override
    {
        QMutexLocker lock(&mutex);
        texts << text;
        threads.push_back(QThread::currentThread());
        return MsgResult::Ok;
    }
    std::optional<QString> openFile(const FileDialogSpec&) override { return std::nullopt; }
    std::optional<QString> saveFile(const FileDialogSpec&) override { return std::nullopt; }
    std::optional<QString> browseFolder(const QString&, const QString&) override { return std::nullopt; }
    int count()
    {
        QMutexLocker lock(&mutex);
        return static_cast<int>(texts.size());
    }

    QMutex mutex;
    QStringList texts;
    std::vector<QThread*> threads;
};

struct App {
    int argc = 1;
    char name[8] = "test";
    char* argv[1] = {name};
    QCoreApplication app{argc, argv};
};

}  // namespace

TEST(HidLinkThreads, MessagesFromWorkersAreShownOnTheApplicationThreadWithoutBlocking)
{
    App app;
    FakeHidBackend bus;
    ThreadPrompts prompts;
    CHidLink link(bus, nullptr, &prompts, nullptr);
    link.Init();  // nothing plugged in

    // Three failing writes from a worker: the worker is not held up, and one box is queued.
    std::thread worker([&] {
        const uint8_t report[65] = {};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(link.WriteReport(report, 65, 500), 0);
    });
    worker.join();
    EXPECT_EQ(prompts.count(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts.count(), 1);
    EXPECT_EQ(prompts.texts[0], "Losted USB Device!");
    EXPECT_EQ(prompts.threads[0], QThread::currentThread());

    // Once that box has been closed, the same failure is shown again.
    std::thread([&] {
        const uint8_t report[65] = {};
        link.WriteReport(report, 65, 500);
    }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(prompts.count(), 2);
}

TEST(HidLinkThreads, WaitsOnTheApplicationThreadKeepEventsFlowing)
{
    App app;
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    PumpWait(20);
    EXPECT_TRUE(ran);

    // A transaction on the application thread keeps events flowing while it waits:
    // here the reply is only sent by queued work, which must run during the wait.
    FakeHidBackend bus;
    FakeProgrammer programmer;
    auto device = bus.addDevice(ProgrammerInfo("p", kProductKvProg3Wire));
    FakeHidBackend::Bytes lastRequest;
    device->setResponder([&](const FakeHidBackend::Bytes& request) {
        lastRequest = request;
        return std::vector<FakeHidBackend::Bytes>{};
    });
    CHidLink link(bus, nullptr, nullptr, nullptr);
    link.Init();
    link.Open();
    ASSERT_TRUE(link.IsConnected());
    QTimer::singleShot(0, [&] {
        ASSERT_FALSE(lastRequest.empty());
        device->send(ToBytes(*programmer.answer(lastRequest.data(), lastRequest.size())));
    });
    StoredImageInfo info;
    EXPECT_EQ(QueryStoredImage(link, info), kDataOk);
    EXPECT_EQ(info.name, "LED-DRV-A.bin");

    // No reply: the wait ends at the poll limit.
    device->setResponder({});
    uint16_t fw = 0, hw = 0;
    EXPECT_FALSE(QueryFirmwareVersion(link, fw, hw));
}

TEST(HidLinkThreads, AReplyHeldUpByALoadedHostIsStillTaken)
{
    // The host does not run the tool for 300 ms while it waits for a reply: the waiting
    // thread is held by an event, and the read thread, holding the programmer's reply,
    // hands it over only just after. The time lost is not the programmer's silence.
    App app;
    FakeHidBackend bus;
    FakeProgrammer programmer;
    auto device = bus.addDevice(ProgrammerInfo("p", kProductKvProg4Wire));
    device->setResponder(programmer.responder());
    CHidLink link(bus, nullptr, nullptr, nullptr);
    link.Init();
    link.Open();
    ASSERT_TRUE(link.IsConnected());

    std::thread release;
    auto holdUpTheHost = [&] {
        device->holdReads(true);
        QTimer::singleShot(0, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            release = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                device->holdReads(false);
            });
        });
    };
    uint16_t fw = 0, hw = 0;
    holdUpTheHost();
    EXPECT_TRUE(QueryFirmwareVersion(link, fw, hw));
    EXPECT_EQ(fw, 5);
    ASSERT_TRUE(release.joinable());
    release.join();

    // A programmer that stays silent still fails: the wait goes on only for the time it lost.
    device->setResponder({});
    holdUpTheHost();
    EXPECT_FALSE(QueryFirmwareVersion(link, fw, hw));
    ASSERT_TRUE(release.joinable());
    release.join();
}
