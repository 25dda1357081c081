#include "platform/pictures/Scaling.h"

#include "platform/pictures/ScalingForms.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace porumeka {

namespace scaling {

namespace {

double Decode(double level)
{
    return level <= 0.04045 ? level / 12.92 : std::pow((level + 0.055) / 1.055, 2.4);
}

// Light is encoded through a table over 65536 steps from 0 to 1. Near
// black, where one level is the least light, a level spans some twenty
// steps, so a step never moves the result by more than a twentieth of a
// level; a level's light, rounded to a step, is as close.
TLightTables MakeTables()
{
    TLightTables t{};
    for (int k = 0; k < 256; ++k) {
        const auto light = static_cast<std::uint16_t>(std::lround(Decode(k / 255.0) * kLightSteps));
        t.Light[k] = light;
        t.LightLow[k] = static_cast<std::uint8_t>(light & 0xFF);
        t.LightHigh[k] = static_cast<std::uint8_t>(light >> 8);
    }
    // Light at or above Decode((k + 0.5) / 255) is level k + 1 or more,
    // since the encoding rises with the light: each step takes the level
    // of the last threshold it has passed, which is the rounded encoding.
    int level = 0;
    double next = Decode(0.5 / 255.0);
    for (int i = 0; i <= kLightSteps; ++i) {
        const double light = double(i) / kLightSteps;
        while (level < 255 && light >= next) {
            ++level;
            next = Decode((level + 0.5) / 255.0);
        }
        t.Level[i] = static_cast<std::uint8_t>(level);
    }
    return t;
}

// Four columns a step, each summed down the rows in a register.
void AddRowsPortable(std::uint32_t* pending, const std::uint8_t* const* rows, int count, std::size_t samples,
                     const TLightTables& t, bool start)
{
    const std::uint16_t* light = t.Light;
    std::size_t i = 0;
    for (; i + 4 <= samples; i += 4) {
        std::uint32_t a = 0, b = 0, c = 0, d = 0;
        if (!start) {
            a = pending[i];
            b = pending[i + 1];
            c = pending[i + 2];
            d = pending[i + 3];
        }
        for (int r = 0; r < count; ++r) {
            const std::uint8_t* p = rows[r] + i;
            a += light[p[0]];
            b += light[p[1]];
            c += light[p[2]];
            d += light[p[3]];
        }
        pending[i] = a;
        pending[i + 1] = b;
        pending[i + 2] = c;
        pending[i + 3] = d;
    }
    for (; i < samples; ++i) {
        std::uint32_t a = start ? 0 : pending[i];
        for (int r = 0; r < count; ++r)
            a += light[rows[r][i]];
        pending[i] = a;
    }
}

void AddPendingPortable(float* sums, const std::uint32_t* pending, std::size_t samples, bool start)
{
    for (std::size_t i = 0; i < samples; ++i)
        sums[i] = start ? float(pending[i]) : sums[i] + float(pending[i]);
}

void AddSplitRowPortable(float* first, float firstShare, bool startFirst, float* second, float secondShare,
                         const std::uint8_t* row, std::size_t samples, const TLightTables& t)
{
    for (std::size_t i = 0; i < samples; ++i) {
        const float light = float(t.Light[row[i]]);
        first[i] = startFirst ? firstShare * light : first[i] + firstShare * light;
        second[i] = secondShare * light;
    }
}

void AcrossPortable(const float* sums, const TAcross& across, std::uint8_t* out, const TLightTables& t)
{
    const float* lanes = across.Lanes;
    for (std::size_t x = 0; x < across.Columns; ++x, out += 3) {
        const float* s = sums + 3 * std::size_t(across.First[x]);
        float acc[kChunkLanes];
        for (std::size_t l = 0; l < kChunkLanes; ++l)
            acc[l] = lanes[l] * s[l];
        lanes += kChunkLanes;
        for (std::size_t j = 1; j < across.Chunks; ++j, lanes += kChunkLanes) {
            s += 3 * kChunkPixels;
            for (std::size_t l = 0; l < kChunkLanes; ++l)
                acc[l] += lanes[l] * s[l];
        }
        float fold[9];
        for (std::size_t l = 0; l < 6; ++l)
            fold[l] = acc[l] + acc[l + 9];
        for (std::size_t l = 6; l < 9; ++l)
            fold[l] = acc[l] + acc[15];
        for (std::size_t c = 0; c < 3; ++c)
            out[c] = LevelOf(t, (fold[c] + fold[c + 3]) + fold[c + 6]);
    }
}

} // namespace

const TLightTables& LightTables()
{
    static const TLightTables tables = MakeTables();
    return tables;
}

const TScaleLoops kPortableLoops = {AddRowsPortable, AddPendingPortable, AddSplitRowPortable, AcrossPortable};

} // namespace scaling

using namespace scaling;

float LinearOfLevel(std::uint8_t level)
{
    return static_cast<float>(scaling::Decode(level / 255.0));
}

std::uint8_t LevelOfLinear(float linear)
{
    return LevelOf(LightTables(), linear);
}

bool ScaleFormRuns(TScaleForm form)
{
    switch (form) {
    case TScaleForm::Portable: return true;
#ifdef PORUMEKA_SCALE_VECTORS
    case TScaleForm::Avx2: return __builtin_cpu_supports("avx2");
    case TScaleForm::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi");
#else
    default: return false;
#endif
    }
    return false;
}

TScaleForm ScaleForm()
{
    static const TScaleForm form = ScaleFormRuns(TScaleForm::Avx512) ? TScaleForm::Avx512
                                   : ScaleFormRuns(TScaleForm::Avx2) ? TScaleForm::Avx2
                                                                     : TScaleForm::Portable;
    return form;
}

namespace {

const TScaleLoops& LoopsOf(TScaleForm form)
{
#ifdef PORUMEKA_SCALE_VECTORS
    if (form == TScaleForm::Avx512)
        return kAvx512Loops;
    if (form == TScaleForm::Avx2)
        return kAvx2Loops;
#endif
    (void)form;
    return kPortableLoops;
}

} // namespace

// What the caller and the thread aside share. The caller puts rows (Put
// counts them, from the part's first), the thread takes them in runs and
// counts those it is done with (Done), whose buffers the caller may then
// fill again. Both wait on Changed for the other.
struct TScaleSink::TAside {
    std::thread Thread;
    std::mutex Mutex;
    std::condition_variable Changed;
    std::int64_t Put = 0;
    std::int64_t Done = 0;
    std::int64_t Run = 1;        // the rows the thread waits for before it takes them
    bool Finishing = false;      // no more rows come
    bool Stopping = false;       // the thread is to stop at once
    bool CallerWaits = false;    // for a buffer: the thread takes what there is
    std::exception_ptr Failure;  // what the next sink threw on the thread
    std::vector<const std::uint8_t*> Rows;
};

namespace {

// Pictures smaller than this are scaled inline: a thread would cost more
// than it saves.
constexpr std::int64_t kAsidePixels = 256 * 1024;

} // namespace

TScaleSink::TScaleSink(TRowSink& next, int width, int height, TScaleForm form, TScaleWork work)
    : next_(next), wantWidth_(width), wantHeight_(height), form_(form), work_(work)
{
    if (!ScaleFormRuns(form))
        throw std::logic_error("TScaleSink: the form does not run on this processor");
}

TScaleSink::~TScaleSink()
{
    StopAside();
}

void TScaleSink::StopAside() noexcept
{
    if (!aside_ || !aside_->Thread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(aside_->Mutex);
        aside_->Stopping = true;
    }
    aside_->Changed.notify_all();
    aside_->Thread.join();
}

void TScaleSink::Start(const TRowLayout& layout)
{
    if (layout.Format != TPixelFormat::pf24bit)
        throw std::logic_error("TScaleSink takes 24-bit rows");
    const TRect part = layout.HandedOver();
    top_ = part.Top;
    fromWidth_ = std::max(part.Width(), 0);
    fromHeight_ = std::max(part.Height(), 0);
    toWidth_ = std::clamp<std::int64_t>(wantWidth_, 0, fromWidth_);
    toHeight_ = std::clamp<std::int64_t>(wantHeight_, 0, fromHeight_);
    if (toWidth_ == 0 || toHeight_ == 0)
        toWidth_ = toHeight_ = 0;
    passThrough_ = toWidth_ == fromWidth_ && toHeight_ == fromHeight_;
    StopAside();
    aside_.reset();
    band_.reset();
    bandRows_ = 1;
    samples_ = std::size_t(fromWidth_) * 3;
    bandStride_ = samples_;
    spare_.assign(bandStride_, 0);

    TRowLayout scaled;
    scaled.Width = static_cast<int>(toWidth_);
    scaled.Height = static_cast<int>(toHeight_);
    scaled.Format = TPixelFormat::pf24bit;
    scaled.MaxRows = passThrough_ ? layout.MaxRows : 1;
    if (passThrough_ || toWidth_ == 0) {
        // Nothing to scale: no row of an empty picture comes, and those of
        // a picture scaled to nothing are let go.
        next_.Start(scaled);
        return;
    }

    // Across. Picture column c covers [c tw, (c + 1) tw) and scaled column
    // x covers [x sw, (x + 1) sw), both in units of 1 / (sw tw) of the
    // picture's width: integers, so the shares are exact. A scaled column
    // meets at most ceil(sw / tw) + 1 picture columns, its taps; the taps
    // of the last ones are moved left so that they stay inside the
    // picture, weighing 0 where they reach before the scaled column. Down,
    // in the same way, picture row y covers [y th, (y + 1) th) and scaled
    // row Y covers [Y sh, (Y + 1) sh); the sums down hold each row's light
    // (0 to 65535) times its share in units of th. The weights across
    // divide by the rest: the scaled pixel's area, sw sh, times 65535.
    const std::int64_t sw = fromWidth_, tw = toWidth_;
    const std::int64_t sh = fromHeight_, th = toHeight_;
    const std::size_t columns = std::size_t(tw);
    const std::int64_t taps = std::min<std::int64_t>((sw + tw - 1) / tw + 1, sw);
    chunks_ = (std::size_t(taps) + kChunkPixels - 1) / kChunkPixels;
    first_.assign(columns, 0);
    lanes_.assign(columns * chunks_ * kChunkLanes, 0.0f);
    const double down = double(th) / (double(sh) * kLightSteps);
    for (std::int64_t x = 0; x < tw; ++x) {
        const std::int64_t begin = x * sw, end = (x + 1) * sw;
        const std::int64_t first = std::min(begin / tw, sw - taps);
        first_[std::size_t(x)] = static_cast<int>(first);
        float* lanes = &lanes_[std::size_t(x) * chunks_ * kChunkLanes];
        for (std::int64_t k = 0; k < taps; ++k) {
            const std::int64_t c = first + k;
            const std::int64_t share = std::min((c + 1) * tw, end) - std::max(c * tw, begin);
            if (share <= 0)
                continue;
            const auto weight = static_cast<float>(double(share) / double(sw) * down);
            const std::size_t chunk = std::size_t(k) / kChunkPixels, pixel = std::size_t(k) % kChunkPixels;
            for (std::size_t ch = 0; ch < 3; ++ch)
                lanes[chunk * kChunkLanes + 3 * pixel + ch] = weight;
        }
    }

    const std::int64_t maxRows = std::clamp<std::int64_t>(layout.MaxRows, 1, fromHeight_);
    bool aside = work_ == TScaleWork::Aside;
    // Aside only where the reader hands the rows over in bands: rows that
    // all come at once leave the thread nothing to do beside the reader.
    if (work_ == TScaleWork::ByItself)
        aside = fromWidth_ * fromHeight_ >= kAsidePixels && maxRows <= fromHeight_ / 4 &&
                std::thread::hardware_concurrency() > 1;
    std::int64_t run = 1;
    if (aside) {
        // The thread takes runs of an eighth of the picture's rows or of
        // what a third of the room holds, the fewer, but not fewer than a
        // band; the room holds two runs beside the band being read.
        const std::int64_t rowBytes = std::max<std::int64_t>(std::int64_t(bandStride_), 1);
        run = std::max(std::min(fromHeight_ / 8, std::int64_t(kAsideBytes) / 3 / rowBytes), maxRows);
        bandRows_ = static_cast<int>(std::min(2 * run + maxRows, fromHeight_));
    } else {
        bandRows_ = static_cast<int>(maxRows);
    }
    // Not cleared: the reader writes each row before it puts it, and a
    // band as tall as the picture would otherwise be written twice.
    band_.reset(new std::uint8_t[bandStride_ * std::size_t(bandRows_)]);
    AdviseLargePages(band_.get(), bandStride_ * std::size_t(bandRows_));
    sums_[0].assign(samples_ + kSumsPadding, 0.0f);
    sums_[1].assign(samples_ + kSumsPadding, 0.0f);
    pending_.assign(samples_ + kSumsPadding, 0);
    pendingRows_ = 0;
    held_[0] = held_[1] = false;
    light_.assign(columns * 3 + kSumsPadding, 0.0f);
    steps_.assign(columns * 3 + kSumsPadding, 0);
    out_.assign(1, nullptr);
    LightTables(); // made before the first row rather than in the middle of one
    next_.Start(scaled);
    if (aside) {
        aside_ = std::make_unique<TAside>();
        aside_->Run = run;
        aside_->Rows.resize(std::size_t(bandRows_));
        aside_->Thread = std::thread([this] { WorkAside(); });
    }
}

std::uint8_t* TScaleSink::RowBuffer(int y)
{
    if (passThrough_)
        return next_.RowBuffer(y - top_);
    const std::int64_t row = std::int64_t(y) - top_;
    if (toWidth_ == 0 || row < 0 || row >= fromHeight_)
        return spare_.data(); // rows let go all share one buffer
    if (aside_) {
        // The row's buffer is free once the thread is done with the row
        // bandRows_ before it.
        std::unique_lock<std::mutex> lock(aside_->Mutex);
        while (row >= aside_->Done + bandRows_ && !aside_->Failure) {
            aside_->CallerWaits = true;
            aside_->Changed.notify_all();
            aside_->Changed.wait(lock);
        }
        aside_->CallerWaits = false;
        if (aside_->Failure)
            std::rethrow_exception(aside_->Failure);
    }
    return band_.get() + std::size_t(row % bandRows_) * bandStride_;
}

void TScaleSink::PutRows(int first, int count, std::uint8_t* const* rows)
{
    if (passThrough_) {
        next_.PutRows(first - top_, count, rows);
        return;
    }
    if (toWidth_ == 0)
        return;
    // The rows of the picture among those handed over, in one run.
    const std::int64_t from = std::max<std::int64_t>(std::int64_t(first) - top_, 0);
    const std::int64_t to = std::min<std::int64_t>(std::int64_t(first) + count - top_, fromHeight_);
    if (from >= to)
        return;
    if (!aside_) {
        AddRows(static_cast<int>(from), static_cast<int>(to - from), rows + (from - (std::int64_t(first) - top_)));
        return;
    }
    // The rows are in their buffers in the band already.
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(aside_->Mutex);
        if (aside_->Failure)
            std::rethrow_exception(aside_->Failure);
        aside_->Put = std::max(aside_->Put, to);
        wake = aside_->Put - aside_->Done >= aside_->Run;
    }
    if (wake)
        aside_->Changed.notify_all();
}

void TScaleSink::Finish()
{
    if (aside_) {
        {
            const std::lock_guard<std::mutex> lock(aside_->Mutex);
            aside_->Finishing = true;
        }
        aside_->Changed.notify_all();
        aside_->Thread.join();
        if (aside_->Failure)
            std::rethrow_exception(aside_->Failure);
    }
    next_.Finish();
}

void TScaleSink::WorkAside()
{
    TAside& a = *aside_;
    std::unique_lock<std::mutex> lock(a.Mutex);
    for (;;) {
        a.Changed.wait(lock, [&a] {
            return a.Stopping || a.Put - a.Done >= a.Run || ((a.Finishing || a.CallerWaits) && a.Put > a.Done) ||
                   (a.Finishing && a.Put == a.Done);
        });
        if (a.Stopping || a.Put == a.Done)
            return;
        const std::int64_t from = a.Done, to = a.Put;
        lock.unlock();
        for (std::int64_t r = from; r < to; ++r)
            a.Rows[std::size_t(r - from)] = band_.get() + std::size_t(r % bandRows_) * bandStride_;
        std::exception_ptr failure;
        try {
            AddRows(static_cast<int>(from), static_cast<int>(to - from), a.Rows.data());
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        a.Done = to;
        if (failure) {
            a.Failure = failure;
            a.Changed.notify_all();
            return;
        }
        a.Changed.notify_all();
    }
}

void TScaleSink::AddRows(int first, int count, const std::uint8_t* const* rows)
{
    const TScaleLoops& loops = LoopsOf(form_);
    const TLightTables& tables = LightTables();
    const std::int64_t sh = fromHeight_, th = toHeight_;
    int i = 0;
    while (i < count) {
        const std::int64_t y = std::int64_t(first) + i;
        const std::int64_t begin = y * th, end = begin + th;
        const std::int64_t scaledRow = begin / sh;
        const std::int64_t rowEnd = (scaledRow + 1) * sh;
        const std::size_t parity = std::size_t(scaledRow & 1);
        if (end <= rowEnd) {
            // The rows from y on that lie wholly inside this scaled row,
            // summed at once into the pending sums, which are all this
            // scaled row's.
            const std::int64_t inside = std::min<std::int64_t>(rowEnd / th - y, count - i);
            const int run = static_cast<int>(std::min<std::int64_t>(inside, kMaxPendingRows));
            if (pendingRows_ + run > kMaxPendingRows) {
                loops.AddPending(sums_[parity].data(), pending_.data(), samples_, !held_[parity]);
                held_[parity] = true;
                pendingRows_ = 0;
            }
            loops.AddRows(pending_.data(), rows + i, run, samples_, tables, pendingRows_ == 0);
            pendingRows_ += run;
            i += run;
            if ((y + run) * th == rowEnd)
                PutScaledRow(static_cast<int>(scaledRow));
        } else {
            // Straddles the end of this scaled row and the start of the
            // next, which exists: the last scaled row ends with the picture.
            loops.AddSplitRow(sums_[parity].data(), static_cast<float>(double(rowEnd - begin) / double(th)),
                              !held_[parity], sums_[parity ^ 1].data(),
                              static_cast<float>(double(end - rowEnd) / double(th)), rows[i], samples_, tables);
            held_[parity] = held_[parity ^ 1] = true;
            ++i;
            PutScaledRow(static_cast<int>(scaledRow));
        }
    }
}

void TScaleSink::PutScaledRow(int y)
{
    const std::size_t parity = std::size_t(y & 1);
    std::vector<float>& sums = sums_[parity];
    const TScaleLoops& loops = LoopsOf(form_);
    if (pendingRows_ > 0) {
        loops.AddPending(sums.data(), pending_.data(), samples_, !held_[parity]);
        pendingRows_ = 0;
    }
    TAcross across;
    across.First = first_.data();
    across.Lanes = lanes_.data();
    across.Columns = std::size_t(toWidth_);
    across.Chunks = chunks_;
    across.Light = light_.data();
    across.Steps = steps_.data();
    std::uint8_t* out = next_.RowBuffer(y);
    loops.Across(sums.data(), across, out, LightTables());
    // The sums are those of scaled row y + 2 from now on, started afresh.
    held_[parity] = false;
    out_[0] = out;
    next_.PutRows(y, 1, out_.data());
}

} // namespace porumeka
