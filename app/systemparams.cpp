/*
 * Maps SystemParams to and from the sysparam table, where each key's row holds either
 * space-separated integers or a text. Two tables drive every path: intKeys() lists, for each key,
 * functions that return a reference to each field in order, and textKeys() names a byte-array
 * member for each text key. load, storedValue, storedEqual and copyStored all walk these same
 * tables. load() reads the keys in kLoadOrder, then applyLoadRules() clamps the values and
 * deriveModeValues() fills the derived detection fields. save() writes kSaveOrder inside one
 * transaction, and the serial-number helpers use a separate database's sysparam table.
 */
#include "systemparams.h"

#include "databases.h"

#include <glog/logging.h>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>
#include <optional>

namespace {

using IntRef = int& (*)(SystemParams&);
using TextRef = QByteArray SystemParams::*;

// field<M> and elem<M, I> are instantiated once for each member and index, so each becomes a plain
// function pointer matching IntRef. That lets one vector mix scalar fields and array elements.
template <auto M>
int& field(SystemParams& p) {
    return p.*M;
}
template <auto M, int I>
int& elem(SystemParams& p) {
    return (p.*M)[I];
}

#define F(x) &field<&SystemParams::x>
#define A(x, i) &elem<&SystemParams::x, i>

// One integer key: its positions in order, and the row text inserted when a
// row of the later keys is missing (empty: a missing row is left alone).
struct IntKey {
    const char* name;
    std::vector<IntRef> positions;
    // Only system7 through system12 carry one; load() inserts these default rows when those keys
    // have no row.
    const char* missingRowText = nullptr;
};

const char* const kTwentyZeros = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0";

// Position i of a key is the i-th integer in its row, so order matters. Several keys interleave
// array elements with scalars: system5 puts expose_time 4 and 5 before adjust_plus 4 and 5.
// system9 lists reserved9 six times, so on load the last of those six numbers wins, and save
// writes the same value six times.
const std::vector<IntKey>& intKeys() {
    static const std::vector<IntKey> keys = {
        {"trigInDelay",
         {F(finished_product_detect), F(cavity_detect), F(neutron_detect), F(fourth_detect),
          F(detect_delay_5), F(detect_delay_6), F(detect_delay_7), F(detect_delay_8)}},
        {"exposeTime",
         {A(expose_time, 0), A(expose_time, 1), A(expose_time, 2), A(expose_time, 3)}},
        {"adjustPlus",
         {A(adjust_plus, 0), A(adjust_plus, 1), A(adjust_plus, 2), A(adjust_plus, 3)}},
        {"sharp", {A(sharp, 0), A(sharp, 1), A(sharp, 2), A(sharp, 3)}},
        {"contrast", {A(contrast, 0), A(contrast, 1), A(contrast, 2), A(contrast, 3)}},
        {"numFailDetect",
         {F(system_mode), F(mold_side), F(auto_exposure), F(auto_shading), F(save_ok_record),
          F(enable_black_area), F(enable_white_area), F(enable_similarity)}},
        {"numAllDetect",
         {A(gamma, 0), A(gamma, 1), A(gamma, 2), A(gamma, 3), A(gamma, 4), A(gamma, 5), A(gamma, 6),
          A(gamma, 7)}},
        {"isPswUsed", {F(is_psw_used)}},
        {"system1",
         {F(semi_auto), F(enable_first_detect), F(enabe_two_test), F(enable_correct),
          F(enable_stop_mold), F(pre_cut_time), F(front_auto_check_time), F(ok_record_max_num),
          F(auto_generate_area)}},
        {"system2",
         {F(mold_cutoff), F(max_mold_num), F(min_spot), F(ng_max_num), F(thimble_pulse),
          F(mold_pulse), F(enable_stop_not_alarm), F(is_cut_ontime), F(enable_cutoff_ontime),
          F(enable_pass_protect), F(template_pass_protect), F(ignore_pass_protect), F(language),
          F(enable_mold_backup), F(location_adge), F(location_level), F(capture_speed),
          F(input_timeout_len)}},
        {"system3",
         {F(enable_output_thimble_pulse), F(enable_disarm_before_open), F(difference_multiplier),
          F(enable_defect_detect), F(enable_spot_detect), F(enable_ignore_area),
          F(enable_manual_edit), F(enable_display_detail), F(auto_cancel_timelen),
          F(enable_one_not_mold), F(enable_trigger_safety)}},
        {"system4",
         {F(template_auto_update), A(local_address, 0), A(local_address, 1), A(local_address, 2),
          A(local_address, 3), A(netmask, 0), A(netmask, 1), A(netmask, 2), A(netmask, 3),
          A(gateway, 0), A(gateway, 1), A(gateway, 2), A(gateway, 3), F(minimum_size),
          F(minimum_area)}},
        {"system5",
         {A(expose_time, 4), A(expose_time, 5), A(adjust_plus, 4), A(adjust_plus, 5), A(sharp, 4),
          A(sharp, 5), A(contrast, 4), A(contrast, 5), F(prod_ok_ng_pulse), F(angle),
          F(cut_thimble_on_alarm), F(external_trigger), F(cut_clamp_on_alarm)}},
        {"system6",
         {A(expose_time, 6), A(expose_time, 7), A(adjust_plus, 6), A(adjust_plus, 7), A(sharp, 6),
          A(sharp, 7), A(contrast, 6), A(contrast, 7), F(shake_erase_time), F(enable_statistics),
          F(reserved6_10), F(stop_pass_protect)}},
        {"system7",
         {F(serial_port),
          F(enable_color_camera),
          F(enable_gray_channel),
          F(snap_shot),
          A(output_polarity, 0),
          A(output_polarity, 1),
          A(output_polarity, 2),
          F(prohibit_optimize),
          A(output_polarity, 3),
          F(factory_param),
          F(ng_image),
          F(reserved7_11),
          F(realtime_roi),
          F(show_mold_no),
          A(output_polarity, 4),
          A(output_polarity, 5),
          A(output_polarity, 6),
          A(output_polarity, 7),
          A(output_polarity, 8),
          F(enable_white_number)},
         "0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0"},
        {"system8",
         {F(multi_detect_count),
          A(row_trigger, 0),
          A(row_trigger, 1),
          A(row_trigger, 2),
          A(row_trigger, 3),
          A(row_trigger, 4),
          A(row_trigger, 5),
          A(row_trigger, 6),
          A(row_trigger, 7),
          A(row_cut_mode, 0),
          A(row_cut_mode, 1),
          A(row_cut_mode, 2),
          A(row_cut_mode, 3),
          A(row_cut_mode, 4),
          A(row_cut_mode, 5),
          A(row_cut_mode, 6),
          A(row_cut_mode, 7),
          F(is_cut_ontime_thimble),
          F(use_log),
          F(direction_recognition)},
         kTwentyZeros},
        {"system9",
         {A(detect_row, 0), A(detect_row, 1),    A(detect_row, 2), A(detect_row, 3),
          A(detect_row, 4), A(detect_row, 5),    A(detect_row, 6), A(detect_row, 7),
          F(timing_alarm),  F(skip_count),       F(enable_skip),   F(separate_signal),
          F(dist_measure),  F(enable_stop_mold), F(reserved9),     F(reserved9),
          F(reserved9),     F(reserved9),        F(reserved9),     F(reserved9)},
         kTwentyZeros},
        {"system10",
         {A(input_name_index, 0),  A(input_name_index, 1),  A(input_name_index, 2),
          A(input_name_index, 3),  A(input_name_index, 4),  A(input_name_index, 5),
          A(input_name_index, 6),  A(input_name_index, 7),  A(output_name_index, 0),
          A(output_name_index, 1), A(output_name_index, 2), A(output_name_index, 3),
          A(output_name_index, 4), A(output_name_index, 5), A(output_name_index, 6),
          A(output_name_index, 7), F(reserved10_16),        F(mold_ng_pulse),
          F(image_adjust),         F(stop_thimble_on_stop)},
         kTwentyZeros},
        {"system11",
         {A(reserved11, 0),    A(reserved11, 1),  A(reserved11, 2),  A(reserved11, 3),
          A(reserved11, 4),    A(reserved11, 5),  A(reserved11, 6),  A(reserved11, 7),
          A(reserved11, 8),    A(reserved11, 9),  A(reserved11, 10), A(reserved11, 11),
          A(reserved11, 12),   A(reserved11, 13), A(reserved11, 14), A(reserved11, 15),
          F(camera_lost_tips), F(io_lost_tips),   F(not_sequential), F(reserved11_19)},
         kTwentyZeros},
        {"system12",
         {A(h_mirror, 0),      A(h_mirror, 1),      A(h_mirror, 2),           A(h_mirror, 3),
          A(h_mirror, 4),      A(h_mirror, 5),      A(h_mirror, 6),           A(h_mirror, 7),
          A(v_mirror, 0),      A(v_mirror, 1),      A(v_mirror, 2),           A(v_mirror, 3),
          A(v_mirror, 4),      A(v_mirror, 5),      A(v_mirror, 6),           A(v_mirror, 7),
          F(mold_ok_ng_pulse), F(show_mode_button), F(live_on_trigger_alarm), F(timed_capture)},
         kTwentyZeros},
        {"CntNet",
         {A(cnt_net, 0), A(cnt_net, 1), A(cnt_net, 2), A(cnt_net, 3), A(cnt_net, 4), A(cnt_net, 5),
          A(cnt_net, 6), A(cnt_net, 7)}},
    };
    return keys;
}

#undef F
#undef A

// Text keys: the password (Latin-1) and the plant-link texts.
struct TextKey {
    const char* name;
    TextRef member;
    // true: stored as UTF-8 bytes; false: Latin-1, so characters outside Latin-1 do not survive
    // load.
    bool utf8;
};

const std::vector<TextKey>& textKeys() {
    static const std::vector<TextKey> keys = {
        {"password", &SystemParams::password, false},
        {"CntNet_UseName", &SystemParams::cnt_use_name, false},
        {"CntNet_MsgTechName", &SystemParams::cnt_msg_tech_name, false},
        {"CntNet_MsgTechNum", &SystemParams::cnt_msg_tech_num, false},
        {"CntNet_ProName", &SystemParams::cnt_pro_name, true},
        {"CntNet_Operator", &SystemParams::cnt_operator, false},
    };
    return keys;
}

// Exact-name linear search; a name in neither table gives nullptr here and in findTextKey, and
// storedValue then returns an empty string.
const IntKey* findIntKey(QStringView name) {
    for (const auto& k : intKeys())
        if (name == QLatin1String(k.name))
            return &k;
    return nullptr;
}

const TextKey* findTextKey(QStringView name) {
    for (const auto& k : textKeys())
        if (name == QLatin1String(k.name))
            return &k;
    return nullptr;
}

// On load, a text longer than 99 bytes after encoding is ignored, and the member keeps its
// previous bytes.
constexpr int kMaxText = 99;

// Both orders list each of the 21 integer keys and 6 text keys once. They differ only in where
// sharp, contrast and adjustPlus sit; on load the order decides when missing rows are created.
const char* const kLoadOrder[] = {
    "trigInDelay",       "exposeTime",     "adjustPlus",     "numFailDetect",
    "numAllDetect",      "isPswUsed",      "password",       "system1",
    "system2",           "system3",        "system4",        "sharp",
    "contrast",          "system5",        "system6",        "system7",
    "system8",           "system9",        "system10",       "system11",
    "system12",          "CntNet",         "CntNet_UseName", "CntNet_MsgTechName",
    "CntNet_MsgTechNum", "CntNet_ProName", "CntNet_Operator"};

const char* const kSaveOrder[] = {
    "trigInDelay",       "exposeTime",     "sharp",          "contrast",
    "adjustPlus",        "numFailDetect",  "numAllDetect",   "isPswUsed",
    "password",          "system1",        "system2",        "system3",
    "system4",           "system5",        "system6",        "system7",
    "system8",           "system9",        "system10",       "system11",
    "system12",          "CntNet",         "CntNet_UseName", "CntNet_MsgTechName",
    "CntNet_MsgTechNum", "CntNet_ProName", "CntNet_Operator"};

// True for every key whose name does not start with "CntNet"; save() calls ensureRow only for the
// others.
bool isAlwaysPresent(const char* key) {
    // rows saved with a plain update; the plant-link keys are made sure of first
    return QByteArrayView(key).startsWith("CntNet") == false;
}

std::optional<QString> selectValue(QSqlDatabase& db, const QString& key) {
    return db::selectValue(db, QStringLiteral("sysparam"), key);
}

using db::execBound;

// Inserts only when the key has no row; an existing row keeps its value whatever it holds. It
// returns the insert's result, or true when a value was found.
bool ensureRow(QSqlDatabase& db, const QString& key, const QString& text) {
    if (selectValue(db, key))
        return true;
    return execBound(db, QStringLiteral("insert into sysparam values(?, ?)"), {key, text});
}

// Above the limit, or below 0 (which no such value means and which arithmetic
// on it could overflow), the stored value is replaced.
void clampAbove(int& v, int limit, int repl) {
    if (v > limit || v < 0)
        v = repl;
}
// The range is inclusive: clampOutside(v, 1, 100, 3) keeps 1 and 100 but turns 0 or 101 into 3.
void clampOutside(int& v, int lo, int hi, int repl) {
    if (v < lo || v > hi)
        v = repl;
}

}  // namespace

// Selections 0 to 7 map through the table, so 0 gives 0, 1 gives 2 and 7 gives 8. Any other
// selection gives -1, the same value deriveModeValues uses for no trigger.
int multiDetectTriggerInput(int selection) {
    static constexpr int kInputs[8] = {0, 2, 3, 4, 5, 6, 7, 8};
    return (selection >= 0 && selection < 8) ? kInputs[selection] : -1;
}

namespace params {

// Reads whitespace-separated signed decimal integers up to the first token that is not one, and
// returns those before it. "3 -4 x 5" gives {3, -4}; an empty or blank text gives {}.
std::vector<int> parseIntegers(const QString& text) {
    std::vector<int> out;
    const QStringView s(text);
    qsizetype i = 0;
    while (true) {
        while (i < s.size() && s[i].isSpace())
            ++i;
        if (i == s.size())
            break;
        qsizetype j = i;
        if (s[j] == u'-' || s[j] == u'+')
            ++j;
        const qsizetype digitsFrom = j;
        // Only ASCII digits count, so digits from other scripts end the stream; a lone sign with
        // no digits ends it too.
        while (j < s.size() && s[j].isDigit() && s[j].unicode() < 128)
            ++j;
        if (j == digitsFrom)
            break;  // not a number: the stream stops here
        bool ok = false;
        const int v = s.sliced(i, j - i).toInt(&ok);
        if (!ok)
            break;  // out of range for a 32-bit value
        out.push_back(v);
        if (j < s.size() && !s[j].isSpace())
            break;  // "12abc": 12 is taken, the rest stops the stream
        i = j;
    }
    return out;
}

// Replaces out-of-range stored values with fixed replacements and then recomputes the derived
// fields. For example, an expose_time of 20000 or -5 becomes 30, and a contrast of 0 becomes 100.
void applyLoadRules(SystemParams& p) {
    for (int c = 0; c < 8; ++c) {
        clampAbove(p.expose_time[c], 10000, 30);
        clampAbove(p.adjust_plus[c], 10000, 32);
        clampAbove(p.sharp[c], 10000, 0);
        clampOutside(p.contrast[c], 1, 10000, 100);
        clampOutside(p.gamma[c], 1, 10000, 100);
    }
    clampOutside(p.multi_detect_count, 2, 8, 2);
    // Values that index tables also have to be non-negative.
    clampOutside(p.system_mode, 0, 5, 0);
    clampOutside(p.mold_side, 0, 3, 0);
    clampAbove(p.pre_cut_time, 10000, 0);
    clampAbove(p.front_auto_check_time, 10000, 0);
    clampOutside(p.minimum_size, 1, 100, 3);
    clampOutside(p.minimum_area, 1, 100000, 100);
    clampOutside(p.max_mold_num, 1, 100, 10);
    clampAbove(p.ng_max_num, 10000, 0);
    clampAbove(p.ok_record_max_num, 10000, 0);
    clampAbove(p.thimble_pulse, 10000, 0);
    clampAbove(p.mold_pulse, 10000, 0);
    // Keeps only 0 or -1; any other value, including 1, becomes -1.
    if (p.enable_correct != 0 && p.enable_correct != -1)
        p.enable_correct = -1;
    clampAbove(p.angle, 180, 0);
    clampAbove(p.auto_cancel_timelen, 10000, 0);
    clampOutside(p.difference_multiplier, 0, 4, 0);
    clampOutside(p.location_adge, 1, 8000, 8000);
    // Zero is kept; any other value must lie in 30..10000 or it becomes 600.
    if (p.location_level != 0 && (p.location_level < 30 || p.location_level > 10000))
        p.location_level = 600;
    clampAbove(p.capture_speed, 100, 12);
    clampAbove(p.input_timeout_len, 100000000, 60);
    clampOutside(p.language, 0, 2, 0);
    clampOutside(p.serial_port, 0, 100, 0);
    clampOutside(p.min_spot, 1, 100, 3);
    clampOutside(p.skip_count, 1, 100, 0);
    clampAbove(p.reserved9, 100000000, 0);
    if (!p.enable_defect_detect && !p.enable_spot_detect && !p.enable_black_area &&
        !p.enable_white_area && !p.enable_white_number && !p.enable_similarity &&
        p.direction_recognition && p.dist_measure)
        p.enable_defect_detect = 1;
    // Runs last, so the derived fields see system_mode, mold_side and multi_detect_count already
    // in range.
    deriveModeValues(p);
}

// Rebuilds detect_enable, detect_trigger, detect_count, detect_slots and current_side from the
// mode settings. Both arrays are reset first, so slots a mode does not set stay at 0 and -1. The
// default branch also overwrites the stored output_polarity 4..7 from enable_stop_not_alarm.
void deriveModeValues(SystemParams& p) {
    p.detect_enable.fill(0);
    p.detect_trigger.fill(-1);
    // the second detection of a side waits for the ejector-back input in semi-automatic mode
    auto second = [&](int first) { return p.semi_auto ? 2 : first; };
    switch (p.system_mode) {
        case kModeTwoColor:
        case kModeTurntable: {
            p.detect_count = 4;
            p.detect_slots = 4;
            const bool mode1 = p.system_mode == kModeTwoColor;
            int t0 = 0, t1 = 0;
            // Side 0 uses slots 0 and 1, side 1 uses slots 2 and 3, and sides 2 and 3 use all four
            // with current_side 2. For example, turntable on side 1 with semi_auto off gives
            // trigger 3 for both; with semi_auto on, the second becomes 2.
            if (p.mold_side == 0) {
                p.detect_enable = {p.enable_first_detect, 1, 0, 0, 0, 0, 0, 0};
                p.current_side = 0;
                t0 = 0;
                t1 = mode1 ? 2 : second(0);
            } else if (p.mold_side == 1) {
                p.detect_enable = {0, 0, p.enable_first_detect, 1, 0, 0, 0, 0};
                p.current_side = 1;
                t0 = mode1 ? 0 : 3;
                t1 = mode1 ? 3 : second(3);
            } else {
                p.detect_enable = {p.enable_first_detect, 1, p.enable_first_detect, 1, 0, 0, 0, 0};
                p.current_side = 2;
                t0 = mode1 ? 0 : 255;
                t1 = mode1 ? 255 : second(255);
            }
            // a detection's trigger is looked up by its index modulo 2
            p.detect_trigger[0] = p.detect_trigger[2] = t0;
            p.detect_trigger[1] = p.detect_trigger[3] = t1;
            break;
        }
        case kModeMultiDetect:
            // After the load clamp, detect_count lies in 2..8. A detection whose detect_row is
            // outside 0..7 stays disabled with trigger -1, as does detection 0 when
            // enable_first_detect is 0.
            p.detect_count = p.detect_slots = p.multi_detect_count;
            for (int d = 0; d < p.detect_count; ++d) {
                const int row = p.detect_row[d];
                if (row < 0 || row > 7 || (d == 0 && !p.enable_first_detect))
                    continue;
                p.detect_enable[d] = 1;
                p.detect_trigger[d] = multiDetectTriggerInput(p.row_trigger[row]);
            }
            break;
        default:  // standard, auto parts, and the unused mode 5, which works as standard
            p.detect_count = 2;
            p.detect_slots = 4;
            p.detect_enable[0] = p.enable_first_detect;
            p.detect_enable[1] = 1;
            p.detect_trigger[0] = 0;
            p.detect_trigger[1] = second(0);
            for (int k = 4; k <= 7; ++k)
                p.output_polarity[k] = p.enable_stop_not_alarm ? 0 : 1;
            break;
    }
}

// Reads the leading integer of sysadd.txt and returns 0 when there is none. If the file cannot be
// opened, it is rewritten holding 0 and 0 is returned.
int readParamGroup(const QString& dir) {
    QFile f(dir + QStringLiteral("/sysadd.txt"));
    if (!f.open(QIODevice::ReadOnly)) {
        writeParamGroup(dir, 0);
        return 0;
    }
    QTextStream in(&f);
    int group = 0;
    in >> group;
    return group;
}

bool writeParamGroup(const QString& dir, int group) {
    QFile f(dir + QStringLiteral("/sysadd.txt"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(QByteArray::number(group) + '\n');
    return true;
}

// Returns false only for a closed database. Missing rows leave p's fields as they were, and
// surplus integers are ignored: "5 6" for exposeTime sets only expose_time 0 and 1.
bool load(SystemParams& p, QSqlDatabase& db, const QString& dir) {
    if (!db.isOpen())
        return false;
    p.param_group = readParamGroup(dir);
    for (const char* name : kLoadOrder) {
        const QString key = QString::fromLatin1(name);
        const auto value = selectValue(db, key);
        if (const IntKey* k = findIntKey(key)) {
            if (!value) {
                if (k->missingRowText)
                    ensureRow(db, key, QString::fromLatin1(k->missingRowText));
                continue;
            }
            const auto numbers = parseIntegers(*value);
            for (size_t i = 0; i < numbers.size() && i < k->positions.size(); ++i)
                k->positions[i](p) = numbers[i];
        } else if (const TextKey* t = findTextKey(key); t && value) {
            const QByteArray bytes = t->utf8 ? value->toUtf8() : value->toLatin1();
            if (bytes.size() <= kMaxText)
                p.*(t->member) = bytes;
        }
    }
    applyLoadRules(p);

    p.io_names.clear();
    QFile names(dir + QStringLiteral("/name.txt"));
    if (names.open(QIODevice::ReadOnly)) {
        QTextStream in(&names);
        // Keeps at most the first eight lines of name.txt; a file that cannot be opened leaves
        // io_names empty.
        while (p.io_names.size() < 8 && !in.atEnd())
            p.io_names << in.readLine();
    }
    return true;
}

// Builds the row text that save() writes, in the form parseIntegers reads back. It joins the key's
// fields by single spaces, giving "30 30 30 30" for exposeTime when expose_time 0..3 are all 30.
// For a text key, it decodes the bytes with the key's encoding.
QString storedValue(const SystemParams& p, const QString& key) {
    auto& mp = const_cast<SystemParams&>(p);  // the field table hands out references
    if (const IntKey* k = findIntKey(key)) {
        QStringList parts;
        for (IntRef ref : k->positions)
            parts << QString::number(ref(mp));
        return parts.join(u' ');
    }
    if (const TextKey* t = findTextKey(key)) {
        const QByteArray& bytes = p.*(t->member);
        return t->utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
    }
    return {};
}

QStringList keysInSaveOrder() {
    QStringList keys;
    for (const char* k : kSaveOrder)
        keys << QString::fromLatin1(k);
    return keys;
}

// Compares only what save() stores, by the same tables. Derived fields, io_names and param_group
// never make two sets differ.
bool storedEqual(const SystemParams& a, const SystemParams& b) {
    auto& ma = const_cast<SystemParams&>(a);  // the field table hands out references
    auto& mb = const_cast<SystemParams&>(b);
    for (const IntKey& k : intKeys())
        for (IntRef ref : k.positions)
            if (ref(ma) != ref(mb))
                return false;
    for (const TextKey& t : textKeys())
        if (a.*(t.member) != b.*(t.member))
            return false;
    return true;
}

// Copies only stored fields; derived fields in to are left as they were and are not recomputed.
void copyStored(const SystemParams& from, SystemParams& to) {
    if (&from == &to)
        return;
    auto& mf = const_cast<SystemParams&>(from);
    for (const IntKey& k : intKeys())
        for (IntRef ref : k.positions)
            ref(to) = ref(mf);
    for (const TextKey& t : textKeys())
        to.*(t.member) = from.*(t.member);
}

// Saves in one transaction. Once any insert or update fails, ok stays false, so the rest are
// skipped and everything is rolled back. Otherwise the result is the commit's.
bool save(const SystemParams& p, QSqlDatabase& db) {
    if (!db.isOpen() || !db.transaction())
        return false;
    bool ok = true;
    for (const char* name : kSaveOrder) {
        const QString key = QString::fromLatin1(name);
        if (!isAlwaysPresent(name))
            ok = ok && ensureRow(db, key, QStringLiteral("0"));
        ok = ok && execBound(db, QStringLiteral("update sysparam set value=? where name=?"),
                             {storedValue(p, key), key});
    }
    if (!ok) {
        db.rollback();
        return false;
    }
    return db.commit();
}

// Reads serialNB0 to serialNB7. A missing row is inserted as '0' and gives an empty entry, as does
// any value shorter than 9 or longer than 99 characters, such as that '0'.
std::array<QString, 8> readSerialNumbers(QSqlDatabase& snDb) {
    std::array<QString, 8> serials;
    for (int c = 0; c < 8; ++c) {
        const QString key = QStringLiteral("serialNB%1").arg(c);
        const auto value = selectValue(snDb, key);
        if (!value) {
            execBound(snDb, QStringLiteral("insert into sysparam values(?, '0')"), {key});
            continue;
        }
        if (value->size() >= 9 && value->size() <= 99)
            serials[c] = *value;
    }
    return serials;
}

// Counts the entries readSerialNumbers accepted: four valid serials and four '0' rows give 4.
int recordedCameraCount(const std::array<QString, 8>& serials) {
    return static_cast<int>(std::count_if(serials.begin(), serials.end(),
                                          [](const QString& s) { return !s.isEmpty(); }));
}

// Resets all eight values to '0' in one transaction; a later readSerialNumbers then gives eight
// empty strings, and recordedCameraCount gives 0.
bool clearSerialNumbers(QSqlDatabase& snDb) {
    if (!snDb.transaction())
        return false;
    bool ok = true;
    for (int c = 0; c < 8; ++c)
        ok = ok && execBound(snDb, QStringLiteral("update sysparam set value='0' where name=?"),
                             {QStringLiteral("serialNB%1").arg(c)});
    return ok ? snDb.commit() : (snDb.rollback(), false);
}

}  // namespace params
