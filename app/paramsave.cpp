/*
 * Carries out the confirmation of an edited SystemParams copy against the live record. accept
 * forces dependent switches on the edit copy, refuses a copy with no detection algorithm and
 * treats a copy whose stored fields equal the live ones as unchanged. Otherwise it asks, builds
 * the change entry with EntryWriter and the two fragment tables, and stores a candidate record
 * through the store hook. Only after that store succeeds does it replace live, record the entry
 * and emit the follow-ups that changesBetween calls for. Texts come from gText by message id and
 * language; a language-2 text that is empty falls back to language 0.
 */
#include "paramsave.h"

#include "globals.h"

namespace paramsave {

namespace {

// Text table ids of the change entry.
enum : int {
    kMsgProd = 1120,
    kMsgMold = 1121,
    kMsgSaveFailed = 2000,
    kMsgSaveOkRecord = 2001,
    kMsgModified = 1441,
    kMsgNoAlgorithm = 1442,
    kMsgAskSave = 1443,
    kFragDelay = 1444,
    kFragRedetect = 1445,
    kFragNumber = 1446,
    kFragSwitch = 1447,
    kMsgActive = 1448,
    kMsgInactive = 1449,
    kFragExposure = 1450,
    kFragGain = 1451,
    kFragClarity = 1452,
    kFragTruth = 1453,
    kFragGamma = 1454,
    kMsgProhibitClamp = 1455,
    kMsgAllowClamp = 1456,
    kFragPassword = 1457,
    kMsgMoldSide = 1458,
    kMsgNetworkRestart = 1459,
    kMsgRecordLimits = 1460,
    kMsgHardwareRestart = 1461,
    kMsgRestart = 1462,
};

using Get = int (*)(const SystemParams&);

// One line of the change entry: a numeric field ("from a to b") or a switch
// ("changed to active/deactive").
struct Fragment {
    // True: written as a from/to number fragment; false: written as a switch that names only the
    // new state.
    bool number;
    // gText id of the field's label.
    int label;
    // Reads the field from a record as int; both records are compared through this same getter.
    Get get;
};

// N and S build a Fragment whose getter is a captureless lambda, which converts to the plain
// function pointer Get; f may be any member expression, array elements included.
#define N(id, f)                                                 \
    Fragment {                                                   \
        true, id, [](const SystemParams& p) { return int(p.f); } \
    }
#define S(id, f)                                                  \
    Fragment {                                                    \
        false, id, [](const SystemParams& p) { return int(p.f); } \
    }

// Fields after the camera settings, in the order of the entry.
const std::vector<Fragment>& laterFragments() {
    // Built once on first use. The table order is the order of the fragments in the entry, and a
    // field is written only when its int value differs between the two records.
    static const std::vector<Fragment> list = {
        N(1315, capture_speed),
        S(1317, enable_color_camera),
        S(1318, enable_gray_channel),
        S(1316, auto_exposure),
        S(1319, auto_shading),
        S(1320, prohibit_optimize),
        S(1332, external_trigger),
        S(1321, enable_defect_detect),
        S(1322, enable_spot_detect),
        S(1323, enable_ignore_area),
        S(1324, enable_manual_edit),
        S(1326, enable_white_area),
        S(1327, enable_black_area),
        S(1328, enable_white_number),
        S(1329, enable_similarity),
        S(1325, enable_display_detail),
        // recorded as well, so that no algorithm switch changes unrecorded
        S(1331, direction_recognition),
        S(1330, dist_measure),
        N(kMsgMoldSide, mold_side),
        N(1355, input_timeout_len),
        N(1354, serial_port),
        N(1358, pre_cut_time),
        N(1359, thimble_pulse),
        N(1360, mold_pulse),
        N(1356, enable_output_thimble_pulse),
        N(1357, enable_mold_backup),
        N(1365, output_polarity[0]),
        N(1366, output_polarity[1]),
        N(1367, output_polarity[2]),
        N(1368, output_polarity[3]),
        N(1420, timing_alarm),
        N(1362, skip_count),
        S(1372, mold_cutoff),
        S(1375, enable_cutoff_ontime),
        S(1376, enable_stop_not_alarm),
        S(1377, mold_ng_pulse),
        S(1378, is_cut_ontime),
        S(1380, enable_disarm_before_open),
        S(1381, enable_trigger_safety),
        S(1382, prod_ok_ng_pulse),
    };
    return list;
}

const std::vector<Fragment>& lastFragments() {
    // Fields written after the clamp switch, under the same rules as laterFragments.
    static const std::vector<Fragment> list = {
        N(1391, max_mold_num),
        N(1392, ng_max_num),
        N(1393, ok_record_max_num),
        N(1395, difference_multiplier),
        N(1396, auto_cancel_timelen),
        N(1390, location_adge),
        N(1394, location_level),
        N(1397, min_spot),
        N(1398, angle),
        S(1415, camera_lost_tips),
        S(1416, io_lost_tips),
        S(1413, enable_skip),
        S(1402, enable_pass_protect),
        S(1403, template_pass_protect),
        S(1404, ignore_pass_protect),
        S(1401, auto_generate_area),
        S(kMsgSaveOkRecord, save_ok_record),
        S(1292, is_psw_used),
    };
    return list;
}

#undef N
#undef S

// Accumulates the change entry, starting with the modified-parameters heading. It holds references
// to both records, so it must not outlive them.
class EntryWriter {
public:
    EntryWriter(const SystemParams& before, const SystemParams& after, int lang)
        : m_before(before), m_after(after), m_lang(lang), m_text(t(kMsgModified)) {}

    // Text m in language m_lang; an empty language-2 text falls back to language 0, and an empty
    // text in any other language stays empty.
    const QString& t(int m) const {
        const QString& s = gText[m][m_lang];
        return (s.isEmpty() && m_lang == 2) ? gText[m][0] : s;
    }

    void add(const Fragment& f) {
        const int a = f.get(m_before), b = f.get(m_after);
        if (a == b)
            return;
        // A number field going from 5 to 8 appends the number fragment filled with its label, 5
        // and 8; a switch going from 0 to 1 appends the switch fragment followed by the active
        // text.
        if (f.number)
            number(t(f.label), a, b);
        else
            onOff(t(f.label), b != 0);
    }
    void number(const QString& label, int a, int b) {
        // The three arguments fill the fragment's placeholders in order: label, old value, new
        // value.
        m_text += t(kFragNumber).arg(label, QString::number(a), QString::number(b));
    }
    void onOff(const QString& label, bool on) {
        m_text += t(kFragSwitch).arg(label) + t(on ? kMsgActive : kMsgInactive);
    }
    // Like number, but with a caller-chosen fragment text and a label that need not come from
    // gText, such as a camera number; equal values add nothing.
    void labelled(int fragment, const QString& label, int a, int b) {
        if (a != b)
            m_text += t(fragment).arg(label, QString::number(a), QString::number(b));
    }
    void append(const QString& s) { m_text += s; }
    // Moves the text out and leaves the writer's text empty.
    QString take() { return std::move(m_text); }

private:
    const SystemParams& m_before;
    const SystemParams& m_after;
    int m_lang;
    QString m_text;
};

}  // namespace

// Only sets enable_display_detail and clears external_trigger and never turns an algorithm off, so
// a second application changes nothing more.
void applyForcedRules(SystemParams& edit) {
    if (edit.enable_spot_detect || edit.enable_black_area || edit.enable_white_area ||
        edit.enable_white_number || edit.direction_recognition || edit.dist_measure)
        edit.enable_display_detail = 1;
    if (edit.timed_capture)
        edit.external_trigger = 0;
}

bool hasAlgorithm(const SystemParams& p) {
    return p.enable_defect_detect || p.enable_spot_detect || p.enable_white_area ||
           p.enable_white_number || p.enable_black_area || p.enable_similarity ||
           p.direction_recognition || p.dist_measure;
}

QString changeText(const SystemParams& a, const SystemParams& b, int lang) {
    EntryWriter w(a, b, lang);
    // Fixed head of the entry: product delay, mold delay and mold re-detection time, then sizes
    // and switches, each written only when it changed.
    w.labelled(kFragDelay, w.t(kMsgProd), a.finished_product_detect, b.finished_product_detect);
    w.labelled(kFragDelay, w.t(kMsgMold), a.cavity_detect, b.cavity_detect);
    w.labelled(kFragRedetect, w.t(kMsgMold), a.front_auto_check_time, b.front_auto_check_time);
    if (a.minimum_size != b.minimum_size)
        w.number(w.t(1286), a.minimum_size, b.minimum_size);
    if (a.minimum_area != b.minimum_area)
        w.number(w.t(1287), a.minimum_area, b.minimum_area);
    if (a.semi_auto != b.semi_auto)
        w.onOff(w.t(1293), b.semi_auto != 0);
    if (a.enable_first_detect != b.enable_first_detect)
        w.onOff(w.t(1294), b.enable_first_detect != 0);
    // enable_correct counts as on for any value other than -1. A change from 0 to 3 therefore
    // writes nothing here, while changesBetween still flags correction.
    if ((a.enable_correct != -1) != (b.enable_correct != -1))
        w.onOff(w.t(1297), b.enable_correct != -1);
    if (a.enabe_two_test != b.enabe_two_test)
        w.onOff(w.t(1296), b.enabe_two_test != 0);
    if (a.template_auto_update != b.template_auto_update)
        w.onOff(w.t(1409), b.template_auto_update != 0);
    // Cameras are numbered from 1 in the text, so index 0 appears as "1"; for each camera the five
    // image settings follow in this order.
    for (int c = 0; c < 8; ++c) {
        const QString cam = QString::number(c + 1);
        w.labelled(kFragExposure, cam, a.expose_time[c], b.expose_time[c]);
        w.labelled(kFragGain, cam, a.adjust_plus[c], b.adjust_plus[c]);
        w.labelled(kFragClarity, cam, a.sharp[c], b.sharp[c]);
        w.labelled(kFragTruth, cam, a.contrast[c], b.contrast[c]);
        w.labelled(kFragGamma, cam, a.gamma[c], b.gamma[c]);
    }
    for (const Fragment& f : laterFragments())
        w.add(f);
    // The clamp switch sits between the two tables and uses its own prohibit and allow wording
    // instead of active and inactive.
    if (a.enable_stop_mold != b.enable_stop_mold)
        w.append(w.t(kFragSwitch).arg(w.t(1373)) +
                 w.t(b.enable_stop_mold ? kMsgProhibitClamp : kMsgAllowClamp));
    for (const Fragment& f : lastFragments())
        w.add(f);
    // A password change is noted without either value.
    if (a.password != b.password)
        w.append(w.t(kFragPassword));
    return w.take();
}

Changes changesBetween(const SystemParams& live, const SystemParams& edit) {
    Changes c;
    // A change to either auto switch marks every camera for restore, as a capture-speed change
    // does.
    const bool autoChanged =
        live.auto_exposure != edit.auto_exposure || live.auto_shading != edit.auto_shading;
    for (int k = 0; k < 8; ++k) {
        c.camera[k] = live.expose_time[k] != edit.expose_time[k] ||
                      live.adjust_plus[k] != edit.adjust_plus[k] ||
                      live.sharp[k] != edit.sharp[k] || live.contrast[k] != edit.contrast[k] ||
                      live.gamma[k] != edit.gamma[k];
        // restore is wider than camera because mirrors, the auto switches and capture speed also
        // leave a camera running with settings other than the live ones. accept uses it when the
        // operator declines.
        c.restore[k] = c.camera[k] || autoChanged || live.h_mirror[k] != edit.h_mirror[k] ||
                       live.v_mirror[k] != edit.v_mirror[k] ||
                       live.capture_speed != edit.capture_speed;
    }
    c.correction = (live.enable_correct != edit.enable_correct) || live.angle != edit.angle;
    c.twoTest = live.enabe_two_test != edit.enabe_two_test;
    c.firstDetect = live.enable_first_detect != edit.enable_first_detect;
    c.recordLimits = live.max_mold_num != edit.max_mold_num || live.ng_max_num != edit.ng_max_num ||
                     live.ok_record_max_num != edit.ok_record_max_num;
    c.differenceMultiplier = live.difference_multiplier != edit.difference_multiplier;
    c.locationEdge = live.location_adge != edit.location_adge;
    c.captureSpeed = live.capture_speed != edit.capture_speed;
    c.restartHardware = live.serial_port != edit.serial_port ||
                        live.enable_color_camera != edit.enable_color_camera ||
                        live.enable_gray_channel != edit.enable_gray_channel ||
                        live.prohibit_optimize != edit.prohibit_optimize;
    c.moldSide = live.mold_side != edit.mold_side;
    c.externalTrigger = live.external_trigger != edit.external_trigger;
    c.statistics = live.enable_statistics != edit.enable_statistics;
    c.mode = live.system_mode != edit.system_mode;
    // Mode kept at multi-detect while multi_detect_count goes from 3 to 5 sets detectionCount;
    // when the mode itself changes, only mode is set.
    c.detectionCount = !c.mode && edit.system_mode == kModeMultiDetect &&
                       live.multi_detect_count != edit.multi_detect_count;
    c.snapShot = live.snap_shot != edit.snap_shot;
    c.timingAlarm = live.timing_alarm != edit.timing_alarm;
    c.outputPolarity = live.output_polarity != edit.output_polarity;
    return c;
}

Outcome accept(SystemParams& live, SystemParams& edit, const Hooks& h, int lang) {
    // Same lookup and language-2 fallback as EntryWriter::t.
    auto t = [lang](int m) -> const QString& {
        const QString& s = gText[m][lang];
        return (s.isEmpty() && lang == 2) ? gText[m][0] : s;
    };
    auto warn = [&](int m) {
        if (h.warn)
            h.warn(t(m));
    };
    auto follow = [&](FollowUp f) {
        if (h.followUp)
            h.followUp(f);
    };

    // The rules run before the algorithm check, so the edit copy keeps its forced values even when
    // NoAlgorithm is returned, with live untouched and nothing asked.
    applyForcedRules(edit);
    if (!hasAlgorithm(edit)) {
        warn(kMsgNoAlgorithm);
        return Outcome::NoAlgorithm;
    }
    const Changes c = changesBetween(live, edit);
    // The network settings are not part of SystemParams, so an edit that changes only them still
    // goes on to the question and the save.
    const bool networkChanged = h.networkChanged && h.networkChanged();
    // A stored record that breaks a forced rule is no edit of the operator's.
    SystemParams liveForced = live;
    applyForcedRules(liveForced);
    if (params::storedEqual(liveForced, edit) && !networkChanged) {
        // copyStored copies from its first argument into its second: edit is reset from live,
        // which drops any forced-rule difference, and nothing is asked, stored or recorded.
        params::copyStored(live, edit);
        return Outcome::Unchanged;
    }

    // Without an ask hook the save goes ahead unasked. On No, edit is reset from live, the network
    // edits are reverted and each camera whose restore flag is set re-applies the live settings.
    if (h.ask && !h.ask(t(kMsgAskSave))) {
        params::copyStored(live, edit);
        if (h.revertNetwork)
            h.revertNetwork();
        if (h.applyCamera)
            for (int k = 0; k < 8; ++k)
                if (c.restore[k])
                    h.applyCamera(k);
        return Outcome::Declined;
    }

    // The entry is built from the old live record, before live is replaced and the two records
    // become equal.
    const QString entry = changeText(live, edit, lang);
    // The live record changes only once the database holds the new values.
    SystemParams next = live;
    // next takes edit's stored fields over the rest of live, and its mode-derived values are
    // recomputed before the store.
    params::copyStored(edit, next);
    params::deriveModeValues(next);
    // On a failed store, live and edit stay as they were, nothing is recorded and no follow-up is
    // emitted.
    if (!h.store(next)) {
        warn(kMsgSaveFailed);
        return Outcome::SaveFailed;
    }
    // StopDetection comes before live is replaced, so the main window handles it while live still
    // holds the old mode and count.
    if (c.mode || c.detectionCount)
        follow(FollowUp::StopDetection);
    live = std::move(next);
    // edit is refreshed from the new live record and gets its derived values too, so both copies
    // agree after the save.
    params::copyStored(live, edit);
    params::deriveModeValues(edit);
    if (h.record)
        h.record(entry);

    // saveNetwork returning true means a restart is needed; that warning comes after the record
    // line.
    if (h.saveNetwork && h.saveNetwork())
        warn(kMsgNetworkRestart);
    if (h.saved)
        h.saved();

    if (c.detectionCount)
        follow(FollowUp::DetectionCount);
    if (c.detectionCount || c.mode)
        follow(FollowUp::IoNames);
    if (c.timingAlarm)
        follow(FollowUp::ResetTimedAlarm);
    if (c.outputPolarity)
        follow(FollowUp::RecommitOutputs);
    if (c.externalTrigger)
        follow(FollowUp::TriggerMode);
    if (c.captureSpeed)
        follow(FollowUp::CaptureSpeed);
    // prepared keeps PrepareRegions from being emitted twice. A mold-side change alone gives
    // PrepareRegions, CopyProductRegions, DifferenceSettings; a first-detection change alone gives
    // CopyProductRegions, PrepareRegions, DifferenceSettings.
    bool prepared = false;
    if (c.correction || c.moldSide || c.locationEdge || c.detectionCount) {
        follow(FollowUp::PrepareRegions);
        prepared = true;
    }
    if (c.firstDetect || c.twoTest || c.moldSide) {
        follow(FollowUp::CopyProductRegions);
        if (!prepared)
            follow(FollowUp::PrepareRegions);
        follow(FollowUp::DifferenceSettings);
    } else if (c.differenceMultiplier) {
        follow(FollowUp::DifferenceSettings);
    }
    if (c.recordLimits)
        warn(kMsgRecordLimits);
    if (c.restartHardware)
        warn(kMsgHardwareRestart);
    // A mode change both stopped detection before the store and warns of a restart here.
    if (c.statistics || c.mode)
        warn(kMsgRestart);
    if (c.snapShot || c.firstDetect)
        follow(FollowUp::RebuildButtonBar);
    return Outcome::Saved;
}

}  // namespace paramsave
