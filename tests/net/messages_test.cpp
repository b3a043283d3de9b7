/*
 * Tests the net message layer: framing and unframing of peer buffers, form and JSON bodies pinned
 * by exact text or key order, the persisted production figures, manual stop records, type
 * switches, HTTP-like incoming parsing and buffering, and the send queue's retry rule on a clock
 * the test supplies. JSON bodies print each key as a quoted name followed by a colon and a tab,
 * and keysOf relies on that form to list keys in order.
 */
#include "netmessages.h"
#include "sendqueue.h"
#include "systemparams.h"

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QStringList>

using namespace net;

namespace {

// The keys of a printed JSON text in the order they appear.
QStringList keysOf(const QString& json) {
    QStringList keys;
    // Only a quoted text followed by ":\t" matches, so string values are never taken for keys. A
    // key containing a quote would not match.
    static const QRegularExpression re(QStringLiteral("\"([^\"]+)\":\t"));
    for (auto it = re.globalMatch(json); it.hasNext();)
        keys << it.next().captured(1);
    return keys;
}

}  // namespace

struct FrameCase {
    int type;
    const char* body;
    const char* bytes;
};

class FrameTest : public ::testing::TestWithParam<FrameCase> {};

// The header is "type:length:..!" and the length counts UTF-8 bytes, not characters. For example,
// "/a/测试.jpg" is 3 + 6 + 4 = 13 bytes, and "é" is 2.
TEST_P(FrameTest, HeaderCountsUtf8Bytes) {
    const FrameCase& c = GetParam();
    EXPECT_EQ(frame(c.type, QString::fromUtf8(c.body)), QByteArray(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameTest,
                         ::testing::Values(FrameCase{1, "abc", "1:3:..!abc"},
                                           FrameCase{14, "", "14:0:..!"},
                                           FrameCase{5, "/a/测试.jpg", "5:13:..!/a/测试.jpg"},
                                           FrameCase{20, "é", "20:2:..!é"}));

// A peer's buffer split into frames: what is whole comes out, a partial frame
// stays for the next read, a header that does not parse is skipped.
TEST(TakeFrame, SplitsWhatArrivedAndKeepsTheRest) {
    struct Case {
        const char* name;
        QByteArray in;
        std::vector<std::pair<int, QByteArray>> frames;
        QByteArray left;
    };
    // In "a body holding the marker" the body is read by its length 6, so the ":..!" inside it
    // does not start a new frame.
    const Case cases[] = {
        {"two whole frames", "1:3:..!abc14:0:..!", {{1, "abc"}, {14, ""}}, ""},
        {"UTF-8 body", frame(5, QStringLiteral("/a/测试.jpg")), {{5, "/a/测试.jpg"}}, ""},
        {"body still arriving", "1:3:..!abc2:5:..!ab", {{1, "abc"}}, "2:5:..!ab"},
        {"header still arriving", "3:2:..!xy3:2:.", {{3, "xy"}}, "3:2:."},
        {"a body holding the marker", "7:6:..!a:..!b8:0:..!", {{7, "a:..!b"}, {8, ""}}, ""},
        {"a header that does not parse", "x:2:..!9:1:..!z", {{9, "z"}}, ""},
        {"a negative length", "4:-2:..!9:1:..!z", {{9, "z"}}, ""},
        {"no marker", "garbage", {}, "garbage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray buf = c.in;
        std::vector<std::pair<int, QByteArray>> got;
        // takeFrame consumes buf in place, so whatever is left after the last whole frame is what
        // the next read would extend.
        while (std::optional<Frame> f = takeFrame(buf))
            got.emplace_back(f->type, f->body);
        EXPECT_EQ(got, c.frames);
        EXPECT_EQ(buf, c.left);
    }
}

struct FormCase {
    QString built;
    const char* expected;
};

TEST(FormBodies, ExactText) {
    // Each builder has its own key spellings (device_id and deviceId, for example). ngVideoBody
    // prints camera_id=1 whatever else is passed, and its bool prints as isng 1 or 0.
    const FormCase cases[] = {
        {operationRecordBody("dev", "Li", 1700000000123, "Alarm"),
         "device_id=dev&operater=Li&utc=1700000000123&description=Alarm"},
        {templateChangeBody("dev", 2, 1, "template3.bmp", 42, "Wang"),
         "deviceId=dev&cameraId=2&detectId=1&template=template3.bmp&utc=42&operator=Wang"},
        {ngVideoBody("dev", "盖子", true), "device_id=dev&camera_id=1&product=盖子&isng=1"},
        {ngVideoBody("dev", "", false), "device_id=dev&camera_id=1&product=&isng=0"},
        {smsAlarmBody("dev", 2, 3, "Zhang", "13800000000"),
         "device_id=dev&check_id=2&product_count=3&worker_name=Zhang&mobile=13800000000"},
        // values are not escaped: "%1" in a text stays as it is
        {operationRecordBody("dev", "", 1, "50%1 & more"),
         "device_id=dev&operater=&utc=1&description=50%1 & more"},
    };
    for (const FormCase& c : cases)
        EXPECT_EQ(c.built, QString::fromUtf8(c.expected));
}

TEST(JsonBodies, AlarmReleaseExactBytes) {
    // The exact layout is newline and tab indentation, ":\t" after each key, numbers unquoted, and
    // no newline after the closing brace.
    EXPECT_EQ(alarmReleaseBody("dev", 1700000000000, 1700000005000, 4, "op").toUtf8(),
              QByteArray("{\n\t\"device_id\":\t\"dev\",\n\t\"bind_utc\":\t1700000000000,\n"
                         "\t\"utc\":\t1700000005000,\n\t\"method\":\t\"不检测此模解除\",\n"
                         "\t\"product_operator\":\t\"op\"\n}"));
}

TEST(JsonBodies, ReleaseAndTriggerTexts) {
    EXPECT_EQ(releaseMethodText(8), QString::fromUtf8("重检检测OK"));
    // Codes without a text give an empty string, both 3, inside the range, and 9, beyond it.
    EXPECT_EQ(releaseMethodText(3), QString());
    EXPECT_EQ(releaseMethodText(9), QString());
    EXPECT_EQ(triggerMethodText(1), QString::fromUtf8("安全门"));
    EXPECT_EQ(triggerMethodText(-1), QString());
    EXPECT_EQ(runStateText(2), QString::fromUtf8("模板训练中"));
}

TEST(JsonBodies, MemoryInfoOfTwoCameras) {
    // Each record's seven numbers print under the keys in the order shown below, one object per
    // camera.
    const QString body =
        memoryInfoBody({{5, 7, 0, 1966080, 1280, 1024, 5}, {6, 8, 1, 1966080, 1280, 1024, 5}});
    EXPECT_EQ(keysOf(body),
              QStringList({"memoryinfo", "shmid", "semid", "cameraid", "size", "width", "height",
                           "fps", "shmid", "semid", "cameraid", "size", "width", "height", "fps"}));
    EXPECT_TRUE(body.contains("\"size\":\t1966080"));
    // An empty list still prints the memoryinfo key, with an empty array.
    EXPECT_EQ(memoryInfoBody({}), QStringLiteral("{\n\t\"memoryinfo\":\t[]\n}"));
}

TEST(JsonBodies, DeviceConfigKeyOrderAndDerivedValues) {
    SystemParams p;
    p.min_spot = 7;
    p.local_address = {192, 168, 1, 10};
    p.netmask = {255, 255, 255, 0};
    p.gateway = {192, 168, 1, 1};
    p.password = "abc";
    p.output_polarity[2] = 1;
    p.enable_network() = 1;
    DeviceFacts f;
    f.deviceId = "dev";
    f.language = 2;
    f.totalCount[1] = 9;
    f.serials[0] = "SN123456789";
    const QString body = deviceConfigBody(p, f);
    const QStringList keys = keysOf(body);
    const QStringList head = {"device_id",
                              "finished_product_detect",
                              "cavity_detect",
                              "neutron_detect",
                              "fourth_detect",
                              "is_psw_used",
                              "password",
                              "semi_auto",
                              "enabe_one_test",
                              "enabe_two_test",
                              "enable_correct",
                              "enable_stop_mold",
                              "front_mold_timelen",
                              "front_auto_check_time",
                              "ok_record_max_num",
                              "enable_watch_dog",
                              "mold_cutoff",
                              "max_mold_num",
                              "enable_stop_check",
                              "ng_max_num",
                              "thimble_pulse",
                              "mold_pulse",
                              "enable_stop_not_alarm",
                              "is_cut_ontime",
                              "is_cut_ontime_thimble",
                              "enable_cutoff_ontime",
                              "enable_pass_protect",
                              "language",
                              "enable_mold_backup",
                              "location_adge",
                              "location_level",
                              "capture_speed",
                              "input_timeout_len",
                              "enable_output_thimble_pulse",
                              "enable_disarm_before_open",
                              "difference_multiplier",
                              "enable_defect_detect",
                              "enable_spot_detect",
                              "enable_ignore_area",
                              "enable_manual_edit",
                              "enable_display_detail",
                              "auto_cancel_timelen",
                              "enable_one_not_mold",
                              "enable_trigger_safety",
                              "enable_network",
                              "local_addr_1",
                              "local_addr_2",
                              "local_addr_3",
                              "local_addr_4",
                              "mask_1",
                              "mask_2",
                              "mask_3",
                              "mask_4",
                              "gateway_1",
                              "gateway_2",
                              "gateway_3",
                              "gateway_4",
                              "minimum_size",
                              "minimum_area",
                              "serial_port",
                              "enable_color_camera",
                              "enable_gray_channel",
                              "snap_shot",
                              "min_spot",
                              "factory_param",
                              "report_alarm",
                              "prohibit_optimize",
                              "camera"};
    // The 64 keys after the head are the camera array: 8 entries of 8 keys each.
    ASSERT_GE(keys.size(), head.size() + 64);
    EXPECT_EQ(keys.mid(0, head.size()), head);
    EXPECT_EQ(keys.mid(head.size(), 8),
              QStringList({"camera_id", "expose_time", "adjust_plus", "num_fail_detect",
                           "num_all_detect", "sharp", "contrast", "camera_serial"}));
    EXPECT_EQ(keys.size(), head.size() + 64);
    // Addresses print as quoted dotted strings, and the last camera field prints as a quoted
    // string. The test expects both enable_stop_check and min_spot to print the 7 given to
    // min_spot.
    for (const char* s :
         {"\"enable_stop_check\":\t7", "\"min_spot\":\t7", "\"enable_network\":\t0",
          "\"enable_watch_dog\":\t1", "\"language\":\t2", "\"local_addr_1\":\t\"192.168.1.10\"",
          "\"mask_1\":\t\"255.255.255.0\"", "\"gateway_4\":\t\"0.0.0.0\"", "\"password\":\t\"\"",
          "\"report_alarm\":\t1", "\"camera_id\":\t\"8\"", "\"camera_serial\":\t\"SN123456789\"",
          "\"num_all_detect\":\t9"})
        EXPECT_TRUE(body.contains(QLatin1String(s))) << s;
    // The password set above must appear nowhere: it prints as an empty string.
    EXPECT_FALSE(body.contains(QLatin1String("abc")));
}

TEST(JsonBodies, RoiConfigByShape) {
    // Shapes are told apart by the sixth field: 0 is a rectangle with two points, 1 a circle with
    // one point and two radius words, and 2 a polygon. The unknown 7 prints roi_type -1.
    NetRoi rect{1, 2, 3, 4, 5, 0, {{{10, 20}}, {{30, 40}}}, 0, 0};
    NetRoi circle{0, 0, 0, 1, 0, 1, {{{50, 60}}}, 0x1234, 0x5678};
    NetRoi poly{0, 0, 0, 2, 0, 2, {{{1, 2}}, {{3, 4}}, {{5, 6}}}, 0, 0};
    NetRoi odd{0, 0, 0, 0, 0, 7, {{{1, 1}}}, 0, 0};
    const QString body = roiConfigBody("dev", 1, 0, {rect, circle, poly, odd});
    const QStringList common = {"roi_idx",   "min_size",     "sensibility", "max_area",
                                "algorithm", "output_point", "roi_type",    "top_point_count"};
    QStringList expected = {"device_id", "camera_id", "detect", "count", "roi"};
    expected << common << "top_0_x"
             << "top_0_y"
             << "top_1_x"
             << "top_1_y"
             << "in_r"
             << "out_r";
    expected << common << "top_0_x"
             << "top_0_y"
             << "in_r"
             << "out_r";
    expected << common << "top_0_x"
             << "top_0_y"
             << "top_1_x"
             << "top_1_y"
             << "top_2_x"
             << "top_2_y"
             << "in_r"
             << "out_r";
    // The unknown shape prints no point keys at all, only the radii.
    expected << common << "in_r"
             << "out_r";
    EXPECT_EQ(keysOf(body), expected);
    // The camera argument 1 prints as "2".
    EXPECT_TRUE(body.contains("\"camera_id\":\t\"2\""));
    EXPECT_TRUE(body.contains("\"count\":\t4"));
    // circle radii: out_r the low byte of the first, in_r the second AND 0xFF00
    EXPECT_TRUE(body.contains(QStringLiteral("\"in_r\":\t%1,\n\t\t\t\"out_r\":\t%2")
                                  .arg(0x5678 & 0xFF00)
                                  .arg(0x1234 & 0xFF)));
    // The unknown shape gets roi_type -1 and a point count of 0.
    EXPECT_TRUE(body.contains("\"roi_type\":\t-1,\n\t\t\t\"top_point_count\":\t0"));
}

TEST(JsonBodies, ResultSkipsOutOfRangeEntriesAndGroupsByCamera) {
    ResultFacts f;
    f.deviceId = "dev";
    f.cameraCount = 2;
    f.ng = true;
    f.ngCount = {1, 2};
    f.totalCount = {10, 20};
    std::vector<RegionEntry> e = {{1, 0, 0, 1, 50, 0, 100, true},
                                  {0, 1, 2, 3, 7, 1, 2, false},
                                  {1, 0, 1, 1, 51, 0, 100, false},
                                  {5, 0, 0, 0, 0, 0, 0, true},   // camera beyond the count
                                  {0, 6, 0, 0, 0, 0, 0, true}};  // detection above 4
    // The entry with camera 5 (beyond cameraCount 2) and the one with detection 6 are dropped. The
    // three left give three roi_id keys in two camera groups.
    const QString body = resultBody(f, e);
    const QStringList keys = keysOf(body);
    EXPECT_EQ(
        keys.mid(0, 11),
        QStringList({"device_id", "utc", "state", "detect_method", "product_name", "product_serial",
                     "product_num", "product_moldcavity", "product_operator", "result", "array"}));
    EXPECT_EQ(keys.count("camera_id"), 2);
    EXPECT_EQ(keys.count("roi_id"), 3);
    // Camera index 1 prints as "2", and its group comes before the group printed as "1".
    EXPECT_LT(body.indexOf("\"camera_id\":\t2"), body.indexOf("\"camera_id\":\t1"));
    // f.ng set prints result 1.
    EXPECT_TRUE(body.contains("\"result\":\t1"));
}

TEST(JsonBodies, SummaryFiguresAndRates) {
    ProductionFigures fig;
    fig.startUtc = 1000;
    fig.addAlarm(3000);
    fig.addAlarm(5000);
    fig.regionNg[1][0][2] = 4;
    SummaryFacts s;
    s.deviceId = "dev";
    s.moldCavity = 6;
    // Worked number: 600500 ms have passed since startUtc, and the 2 stop minutes (120000 ms) come
    // off, leaving utc_watch_total 480500.
    s.utc = 1000 + 10 * 60000 + 500;
    s.stopMinutes = 2;
    s.totalCount = {10, 40};
    s.ngCount = {1, 3};
    s.cycleTime = 12;
    const QString body = summaryBody(s, fig);
    // Rates are in hundredths of a percent: 3 NG of 40 gives 750, and ok_rate is 10000 - 750 =
    // 9250. average_monitor_period 4000 is the mean of the two alarms 3000 and 5000, and
    // watch_circle is cycleTime 12 × 100. The NG region [1][0][2] prints as camera "2", area 3 and
    // result 4.
    for (const char* t :
         {"\"real_produce\":\t222", "\"utc_watch_total\":\t480500",
          "\"total_stop_alarm_timelen\":\t8000", "\"watch_count_total\":\t40",
          "\"ng_count_total\":\t3", "\"ng_notification_rate\":\t750", "\"watch_circle\":\t1200",
          "\"ng_image\":\t\"null\"", "\"camera_id\":\t\"2\"", "\"now_monitor_period\":\t5000",
          "\"average_monitor_period\":\t4000", "\"ok_rate\":\t9250", "\"not_ok_rate\":\t750",
          "\"alarm_area_num\":\t3", "\"alarm_algorithm_type\":\t\"----\"", "\"alarm_result\":\t4"})
        EXPECT_TRUE(body.contains(QLatin1String(t))) << t;
    EXPECT_EQ(keysOf(body).count("camera_id"), 1);
}

TEST(ProductionFiguresFile, RoundTripAndRangeCheck) {
    ProductionFigures fig;
    fig.startUtc = 77;
    for (int i = 0; i < 120; ++i)
        fig.addAlarm(i);
    // [7][7][63] is the highest index the round trip is shown to accept; camera 8 below is
    // refused.
    fig.regionNg[7][7][63] = 2;
    ProductionFigures back;
    ASSERT_TRUE(back.fromJson(fig.toJson()));
    EXPECT_EQ(back.startUtc, 77);
    EXPECT_EQ(back.recentAlarmsMs.size(), 100u);
    EXPECT_EQ(back.averageAlarmMs(), fig.averageAlarmMs());
    EXPECT_EQ(back.regionNg[7][7][63], 2);
    EXPECT_FALSE(back.fromJson(R"({"region_ng":[{"camera":8,"detect":0,"region":0,"count":1}]})"));
    EXPECT_FALSE(back.fromJson("garbage"));
    // After two refused texts, back still holds what the successful parse gave it.
    EXPECT_EQ(back.startUtc, 77);  // a refused text changes nothing
}

TEST(ManualStop, StopThenRestartFillsTheSlotAndMinutes) {
    ManualStopRecord r;
    const QDateTime stop(QDate(2026, 3, 1), QTime(8, 5));
    applyStop(r, stop);
    EXPECT_EQ(r.state, 1);
    EXPECT_EQ(r.timeslot, QStringLiteral("08:05---:--"));
    // A restart 25 minutes 30 seconds later fills the slot's end as 08:30 and counts 25 whole
    // minutes.
    applyRestart(r, stop.addSecs(25 * 60 + 30));
    EXPECT_EQ(r.timeslot, QStringLiteral("08:05-08:30"));
    EXPECT_EQ(r.timelenMin, 25);
    applyRestart(r, stop.addSecs(3600));  // no second addition without a stop
    EXPECT_EQ(r.timelenMin, 25);
    ManualStopRecord back;
    ASSERT_TRUE(parseManualStop(manualStopBody("dev", r).toUtf8(), back));
    EXPECT_EQ(back.timeslot, r.timeslot);
    EXPECT_EQ(back.timelenMin, 25);
    // A body with only the state and no slot or minutes does not parse.
    EXPECT_FALSE(parseManualStop(R"({"device_id":"dev","state":1})", back));
}

TEST(TypeSwitches, FalseSwitchesOffOthersStayOn) {
    bool ok = false;
    // Only the JSON boolean false switches a type off: 0 and "false" leave it on. Key 99 is
    // outside the table, yet the text still counts as valid.
    TypeSwitches s = parseTypeSwitches(R"({"18": false, "7": 0, "1": "false", "99": false})", &ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(s[18]);
    EXPECT_TRUE(s[7]);
    EXPECT_TRUE(s[1]);
    // Empty, non-object, truncated or non-UTF-8 text gives ok false and every switch on.
    for (const char* bad : {"", "[false]", "{\"18\": fal", "\xff\xfe"}) {
        s = parseTypeSwitches(bad, &ok);
        EXPECT_FALSE(ok) << bad;
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](bool b) { return b; }));
    }
}

struct IncomingCase {
    QByteArray text;
    Incoming::Kind kind;
    int replyNo;
};

TEST(Incoming, RequestsRepliesAndGarbage) {
    // Requests are told apart by path. Responses are Reply, with the SessionId number read with or
    // without a space, and -1 when it is not a plain integer. More than one header end, an empty
    // head or a leading NUL byte give Invalid.
    const IncomingCase cases[] = {
        {"POST /back/ HTTP/1.1\r\nContent-Length: 0\r\n\r\n", Incoming::Ack, -1},
        {"GET /heart/ HTTP/1.1\r\n\r\n", Incoming::Heart, -1},
        {"GET /reline/ HTTP/1.1\r\n\r\n", Incoming::Reline, -1},
        {"HTTP/1.1 200 OK\r\nSessionId:14\r\n\r\n{\"result\":[]}", Incoming::Reply, 14},
        {"HTTP/1.1 200 OK\r\nSessionId: 99\r\n\r\n{}", Incoming::Reply, 99},
        {"HTTP/1.1 200 OK\r\nSessionId:1:4\r\n\r\n{}", Incoming::Reply, -1},
        {"HTTP/1.1 200 OK\r\nSessionId:x\r\n\r\n{}", Incoming::Reply, -1},
        {"no separator at all", Incoming::Invalid, -1},
        {"A\r\n\r\nB\r\n\r\nC", Incoming::Invalid, -1},
        {"\r\n\r\n", Incoming::Invalid, -1},
        {QByteArray("\0\r\n\r\n/back/", 12), Incoming::Invalid, -1},
        {QByteArray("\xff\xfe\x00\x01garbage"), Incoming::Invalid, -1},
    };
    for (const IncomingCase& c : cases) {
        const Incoming in = parseIncoming(c.text);
        EXPECT_EQ(in.kind, c.kind) << c.text.toStdString();
        EXPECT_EQ(in.replyNo, c.replyNo) << c.text.toStdString();
    }
    // The body is everything after the header end.
    EXPECT_EQ(parseIncoming("HTTP/1.1 200 OK\r\nSessionId:17\r\n\r\n{\"a\":1}").body,
              QByteArray("{\"a\":1}"));
}

TEST(IncomingBuffer, SplitsJoinsAndDropsBadInput) {
    IncomingBuffer b;
    QByteArray m;
    // two messages in one read, the second split over two reads
    b.append(
        "GET /heart/ HTTP/1.1\r\n\r\nHTTP/1.1 200\r\nSessionId:14\r\nContent-Length: "
        "4\r\n\r\n{\"a");
    ASSERT_TRUE(b.take(m));
    // no length: the rest came with it, and two messages in one are not read
    EXPECT_EQ(parseIncoming(m).kind, Incoming::Invalid);
    b = IncomingBuffer();
    // Content-Length 0 ends the first message at its header. The reply's body has 3 of its 5
    // bytes, so take waits until the append below brings the last 2.
    b.append(
        "POST /back/ HTTP/1.1\r\nContent-Length: 0\r\n\r\nHTTP/1.1 200\r\nSessionId:14\r\n"
        "Content-Length: 5\r\n\r\n{\"a");
    ASSERT_TRUE(b.take(m));
    EXPECT_EQ(parseIncoming(m).kind, Incoming::Ack);
    EXPECT_FALSE(b.take(m));  // body incomplete
    b.append("\"}");
    ASSERT_TRUE(b.take(m));
    EXPECT_EQ(parseIncoming(m).body, QByteArray("{\"a\"}"));
    EXPECT_TRUE(b.takeError().isEmpty());
    // a huge length header: that header goes, what follows it stays
    b.append(
        "POST /x/ HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\nGET /heart/ HTTP/1.1\r\n\r\n");
    EXPECT_FALSE(b.take(m));
    EXPECT_FALSE(b.takeError().isEmpty());
    ASSERT_TRUE(b.take(m));
    EXPECT_EQ(parseIncoming(m).kind, Incoming::Heart);
    EXPECT_EQ(b.pending(), 0);
    b.append("POST /x/ HTTP/1.1\r\nContent-Length: -5\r\n\r\n");
    EXPECT_FALSE(b.take(m));
    EXPECT_FALSE(b.takeError().isEmpty());
    // endless garbage without a header end
    for (int i = 0; i < 70; ++i)
        b.append(QByteArray(1000, 'x'));
    EXPECT_FALSE(b.take(m));
    EXPECT_FALSE(b.takeError().isEmpty());
    EXPECT_EQ(b.pending(), 0);
}

// The retry rule on a clock the test moves.
TEST(SendQueue, UnacknowledgedFrameGoesTwiceFiveSecondsApartThenTheNext) {
    SendQueue q;
    q.push("A");
    q.push("B");
    qint64 t = 1000;
    QStringList log;
    for (; t <= 1000 + 16000; t += 500) {
        // poll gives the frame to write at time t, or empty when nothing is due. Here A goes at 0
        // and again at 5000, and is given up at 10000, when B takes its place. B goes at 10000 and
        // 15000, so by 16000 only A counts as dropped.
        const QByteArray out = q.poll(t, true);
        if (!out.isEmpty())
            log << QStringLiteral("%1 %2").arg(t - 1000).arg(QString::fromLatin1(out));
    }
    EXPECT_EQ(log, QStringList({"0 A", "5000 A", "10000 B", "15000 B"}));
    EXPECT_EQ(q.dropped(), 1);
}

TEST(SendQueue, AcknowledgementSendsTheNextAtOnce) {
    SendQueue q;
    q.push("A");
    q.push("B");
    // A is written and waiting, so nothing more goes out before it is acknowledged or its retry
    // time comes.
    EXPECT_EQ(q.poll(0, true), QByteArray("A"));
    EXPECT_TRUE(q.poll(100, true).isEmpty());
    q.acknowledge();
    // After acknowledge, B is sent at the same time 100, with no wait.
    EXPECT_EQ(q.poll(100, true), QByteArray("B"));
    q.acknowledge();
    EXPECT_TRUE(q.poll(100, true).isEmpty());
    EXPECT_EQ(q.size(), 0);
    q.acknowledge();  // nothing pending: nothing happens
    q.push("C");
    // acknowledge only affects a frame already written; C has not been polled, so it stays queued.
    q.acknowledge();  // not written yet: stays
    EXPECT_EQ(q.size(), 1);
    // -1 means no frame is waiting for an acknowledgement, so there is no retry time.
    EXPECT_EQ(q.nextDeadline(), -1);
}

TEST(SendQueue, FramesWaitForTheConnectionAndSurviveItsLoss) {
    SendQueue q;
    q.push("A");
    // With the connection down, poll writes nothing and A stays queued.
    EXPECT_TRUE(q.poll(0, false).isEmpty());
    EXPECT_EQ(q.poll(10, true), QByteArray("A"));
    q.connectionLost();
    // connectionLost keeps the written frame, so the next connection sends it again at once.
    EXPECT_EQ(q.poll(20, true), QByteArray("A"));  // the next connection gets it again
    for (int i = 0; i < SendQueue::kMaxFrames + 5; ++i)
        q.push("x");
    // The queue holds at most kMaxFrames; the pushes beyond that are counted in dropped().
    EXPECT_EQ(q.size(), SendQueue::kMaxFrames);
    EXPECT_GT(q.dropped(), 0);
}
