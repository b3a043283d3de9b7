#pragma once

#include <vector>

#include <opencv2/core.hpp>

// Learns from crops of good parts what gray value each pixel may take and flags the pixels of a
// new crop that fall outside. The allowed band of a pixel is the minimum..maximum over the
// templates, widened by how much that pixel changes when the part moves as much as the good
// parts were seen to move: the templates' spread is explained as noise plus gradient times a
// residual misalignment plus curvature times resampling blur, so tolerance goes where the image
// really moves, not over whole textured neighbourhoods. Crops are brought to the templates'
// brightness, contrast and gamma (a smooth monotone map fitted against the templates' mean)
// before comparison, so lighting changes do not count as differences. Clipped pixels count only
// in the direction their clipping allows, and not at all where the templates were clipped too;
// a template's clipped pixel only bounds its level where the other templates saw it unclipped.
//
// Small blobs on strong texture change single pixels less than resampling and movement do, but
// they shift the mean of their 3 x 3 window, which texture, noise and resampling blur hardly
// move. So the 3 x 3 mean has a band of its own, learnt and widened the same way; where a
// window's mean leaves it, the window's pixels that differ from the templates' mean in the same
// direction by at least half the sensitivity are flagged too, so a spot that is only partly
// flagged pixel by pixel is flagged whole and survives the caller's opening. A pixel adds at
// most 3 sensitivities to its window, so single specks stay what the opening removes.
class GrayMatch {
public:
    // Prepares an empty model.
    //   width, height: crop size in pixels; every crop passed later must have this size.
    //   mask:          empty to inspect the whole crop, else 8-bit of that size; pixels that are
    //                  0 are never flagged.
    //   border:        pixels closer than this to the crop edge are not inspected (0 = none).
    bool Create(int width, int height, const cv::Mat& mask, int border);

    // Adds one template: an 8-bit gray crop of a good part, of the size given to Create.
    bool AddTemp(const cv::Mat& crop);

    // Builds the model from the templates added so far.
    //   sensitivity:   gray levels a pixel may lie outside its band before it is flagged (after
    //                  amplification); smaller finds fainter defects. Typical 10..40.
    //   amplify:       difference multiplier 0..4: a pixel's excess over its band counts
    //                  (1 + amplify) times, so small differences reach the sensitivity sooner.
    //   edgeTolerance: share in percent of the usual band widening for movement (100 = the
    //                  usual 2.5 standard deviations of the measured movement; 0 = none).
    //   maxWiden:      upper limit, in gray levels, of that widening on each side.
    bool Train(double sensitivity, double amplify, int edgeTolerance, int maxWiden);

    // True once trained.
    bool IsValid() const { return m_trained; }
    // Forgets templates and model (Create's geometry is kept).
    void Clear();
    int TemplateCount() const { return static_cast<int>(m_templates.size()); }

    // Whether the AVX2 paths may run where the processor has them (the default). A panel
    // without AVX2 runs the portable ones; tests switch AVX2 off to compare the two.
    static void AllowAvx2(bool allowed);

    // Compares `crop` (8-bit gray, the Create size) with the model. `diff` receives an 8-bit
    // image of the crop's size: 255 where the pixel differs from what the templates allow, 0
    // elsewhere. Returns the number of flagged pixels, or -1 without a model or on a size
    // mismatch.
    int Match(const cv::Mat& crop, cv::Mat& diff);

    // Lower and upper allowed gray values per pixel (for display).
    const cv::Mat& LowerBand() const { return m_low; }
    const cv::Mat& UpperBand() const { return m_high; }
    // Residual misalignment (pixels) and resampling blur measured at the last Train.
    double MeasuredShift() const { return m_shift; }
    double MeasuredBlur() const { return m_blur; }

private:
    // Mean and standard deviation of `img` over the inspected area, sampling every `rowStep`-th
    // row.
    cv::Vec2d Statistics(const cv::Mat& img, int rowStep) const;
    // Fits the gray map bringing `crop` to the lighting of `ref` (the templates' mean): `fit`
    // receives c0, c1, c2 of c0 + c1 x + c2 x^2 at x = gray level / 255. False when the crop does
    // not look enough like `ref` to fit one. Reads every FitRowStep-th row of `ref` only.
    bool LightingMap(const cv::Mat& crop, const cv::Mat& ref, cv::Vec3d& fit) const;
    // That map as a table, never falling as the gray level rises.
    static void CurveLut(const cv::Vec3d& fit, cv::Mat& lut);
    // Match with the map `curve` computed in one pass; -1 when the crop has (nearly) clipped
    // pixels, which need the careful comparison, or the curve does not fit the fixed-point sums.
    int MatchCurve(const cv::Mat& crop, cv::Vec3d curve, cv::Mat& diff);
    // Flags the pixels of windows whose 3 x 3 mean leaves its band (see the class comment) in
    // `diff`; returns how many more pixels it flagged.
    int MatchWindows(cv::Mat& diff);
    // m_held's rows from..to-1 from m_mapped.
    void HoldRows(int from, int to);

    cv::Size m_size;
    cv::Mat m_inspect;  // 255 where pixels are inspected
    std::vector<cv::Mat> m_templates;
    cv::Mat m_low;
    cv::Mat m_high;
    cv::Mat m_ref;       // mean of the normalised templates
    cv::Mat m_clipLow;   // 255 where every template was (nearly) black
    cv::Mat m_clipHigh;  // 255 where every template was (nearly) white
    // 3 x 3 sums (nine times the mean) above m_sumHigh or below m_sumLow are flagged; both
    // already hold the sensitivity, and windows not wholly inspected never leave them.
    cv::Mat m_sumLow, m_sumHigh;    // CV_16S
    cv::Mat m_gateLow, m_gateHigh;  // templates' mean -+ half the sensitivity
    cv::Mat m_holdLow, m_holdHigh;  // ...and -+ what one pixel may add to its window's sum
    // A mapped pixel within m_screenLow..m_screenHigh cannot take any window it belongs to out of
    // its band, however its neighbours lie within theirs.
    cv::Mat m_screenLow, m_screenHigh;
    std::vector<uchar> m_rowOff;    // per row: 255 where a pixel is off the screen
    std::vector<uchar> m_rowCheck;  // per row: 255 where windows centred there need a look
    bool m_heldRows = false;        // m_held holds every row (else only those windows need)
    cv::Mat m_lut, m_mapped, m_held, m_bright, m_dark, m_sum, m_up, m_down, m_near;
    std::vector<ushort> m_columnSums;
    cv::Mat m_trainSum;  // Train's sum of the templates (CV_32S), released after

    bool m_anyClip = false;                // the last crop had (nearly) clipped pixels
    bool m_curveMapped = false;            // MatchCurve mapped the last crop (m_mapped, m_rowOff)
    uchar m_darkest = 0, m_brightest = 0;  // ...and found these extremes in it
    double m_shift = 0.0;
    double m_blur = 0.0;
    double m_mean = 0.0;
    double m_std = 0.0;
    int m_threshold = 0;  // flagged when the excess over the band exceeds this
    bool m_trained = false;
};
