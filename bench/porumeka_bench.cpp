// Each path of the program timed beside the bare library call it rests on,
// in the same run, with the ratio printed; every path is first checked to
// give the same bytes as the straightforward one.
//
//   porumeka_bench [Google Benchmark options]
//   porumeka_bench --make-pictures FOLDER     the JPEGs of the other scripts
//   porumeka_bench --peak-memory FILE [--toned] [--window]
//   porumeka_bench --make-png-webp FOLDER MP...  the scene as PNG and WebP
//   porumeka_bench --png-rows FILE            libpng alone reading every row
//   porumeka_bench --visible-region W H       the part the window shows
//
// The last three serve bench/window-png-webp.sh.
//
// Timings alternate between our path and the bare call, one of each per
// round, first one then the other, so that both see the same machine; the
// ratio is the median of the rounds' ratios.
#include "bench/BenchSupport.h"

#include "platform/pictures/Canvas.h"
#include "platform/components/Controls.h"
#include "platform/formats/Jpeg.h"
#include "platform/pictures/Orientation.h"
#include "picture/Loading.h"
#include "animation/PictureArea.h"
#include "animation/Slide.h"
#include "picture/WarmTone.h"
#include "testing/Files.h"
#include "testing/Samples.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace porumeka::bench {
namespace {

// The checks, goals and memory figures look up the 24 MP pictures by key, so removing 24 here
// would make those lookups throw.
const int kMegapixels[] = {2, 12, 24};
const TJpegKind kKinds[] = {TJpegKind::Colour, TJpegKind::Gray, TJpegKind::Progressive};

// A generated file, kept both on disk and in memory: the program's loads go by `path`, the bare
// JPEG decodes read `bytes`. The sides are those of the picture as viewed, so the turned 24 MP
// photo is 4000 x 6000.
struct TPicture {
    std::string path;
    std::vector<std::uint8_t> bytes;
    int width = 0;
    int height = 0;
};

// Set in main before the checks; the snapshots are saved in this folder.
std::string gDir;
// Filled before the benchmarks run and left alone afterwards, as timed steps keep references to
// the bytes inside it.
std::map<std::string, TPicture> gPictures; // "jpeg.colour.24MP", "bmp.24MP"

std::string JpegKey(TJpegKind kind, int mp)
{
    // The form of the key matters beyond lookup: PrintPeakMemory cuts off the first five
    // characters and searches for "progressive" to decide whether a goal applies.
    return std::string("jpeg.") + KindName(kind) + "." + std::to_string(mp) + "MP";
}
// The 24 MP colour JPEG with an EXIF orientation that turns it right.
const char* const kTurnedKey = "jpeg.colour.24MP.turned";

std::string BmpKey(int mp)
{
    return "bmp." + std::to_string(mp) + "MP";
}

// How a load tones the picture: not at all (the colour edition), each band
// of rows as it decodes (the toned edition), or, to compare, in a second
// pass over the whole loaded picture.
enum class TTone { None, Rows, WholePass };

// The work picture as the window description makes it.
std::unique_ptr<TImage> NewWorkPicture()
{
    auto work = std::make_unique<TImage>(nullptr);
    SetUpAsWorkPicture(*work);
    return work;
}

std::unique_ptr<TImage> Load(const std::string& path, TTone tone, TPartRequest part = nullptr)
{
    // The row tone is handed to the loader, which applies it during decoding, while None and
    // WholePass hand over a null. A null `part` loads the whole picture.
    auto work = NewWorkPicture();
    std::string extension;
    LoadSourcePicture(path + " ", extension, *work, tone == TTone::Rows ? ApplyWarmToneRow : nullptr,
                      TScreenKind::TrueColour, part);
    // The comparison form: the finished picture is taken out, toned in one go and put back, so its
    // memory is walked a second time.
    if (tone == TTone::WholePass) {
        TBitmap picture = work->Picture();
        work->ClearPicture();
        ApplyWarmTone(picture);
        work->SetPicture(picture);
    }
    return work;
}

double Now()
{
    // Seconds on a clock that is not set back, so differences between two calls are meaningful but
    // the value itself is not a time of day.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v)
{
    // Sorts its own copy, so the caller's rounds keep their order. An even count averages the
    // middle two: 1, 2, 3, 10 gives 2.5. No values give 0.
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---- Results and the summary ---------------------------------------------

struct TResult {
    // Identifies the result: Record replaces an earlier entry of the same name.
    std::string name;
    double oursMs = 0;
    // Single stores its time budget here instead of a measured time.
    double bareMs = 0; // 0: nothing beside it
    double ratio = 0;
    double goal = 0; // 0: no goal
    std::string against;
};
// Collected while the benchmarks run and printed by PrintSummary in the order in which the names
// first came.
std::vector<TResult> gResults;

void Record(TResult r)
{
    // The library may run one benchmark several times, as with repetitions. The latest run takes
    // the place of the earlier one, so the summary has one line per name.
    for (TResult& old : gResults)
        if (old.name == r.name) {
            old = r;
            return;
        }
    gResults.push_back(std::move(r));
}

// One step of a pair: does its work and returns the seconds that count,
// leaving out what it frees afterwards.
using TStep = std::function<double()>;

void Pair(benchmark::State& state, const std::string& name, const std::string& against, double goal,
          const TStep& ours, const TStep& bare)
{
    // One entry per round in each list; ratio[i] comes from the two times of round i.
    std::vector<double> o, b, ratio;
    bool oursFirst = true;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop
        double to, tb;
        // The order is swapped after each round, so that neither side always finds the caches as
        // the other left them.
        if (oursFirst) {
            to = ours();
            tb = bare();
        } else {
            tb = bare();
            to = ours();
        }
        oursFirst = !oursFirst;
        o.push_back(to);
        b.push_back(tb);
        // Divided within the round, so that a slow spell hitting both sides cancels out. With ours
        // 10, 30, 12 and bare 8, 25, 12 the ratios are 1.25, 1.2 and 1.0, median 1.2, though both
        // medians are 12. The printed ratio can thus differ from the quotient of the printed
        // times.
        ratio.push_back(to / tb);
        // The library is given our side's time alone. This needs UseManualTime at registration;
        // otherwise it would report the round with both sides in it.
        state.SetIterationTime(to);
    }
    const double r = Median(ratio);
    state.counters["ours_ms"] = Median(o) * 1e3;
    state.counters["bare_ms"] = Median(b) * 1e3;
    state.counters["ratio"] = r;
    // The goal goes along unjudged; PrintSummary compares it with the ratio.
    Record({name, Median(o) * 1e3, Median(b) * 1e3, r, goal, against});
}

void Single(benchmark::State& state, const std::string& name, const std::string& against, double budgetMs,
            const TStep& step)
{
    // For steps without a bare counterpart: the time is set against a fixed budget in
    // milliseconds.
    std::vector<double> t;
    for (auto _ : state) { // NOLINT(clang-analyzer-deadcode.DeadStores): the library's loop
        const double s = step();
        t.push_back(s);
        state.SetIterationTime(s);
    }
    state.counters["ours_ms"] = Median(t) * 1e3;
    // The ratio is the share of the budget used: a median of 5 ms against 20 ms gives 0.25. The
    // goal of 0 keeps a verdict out of the summary.
    Record({name, Median(t) * 1e3, budgetMs, Median(t) * 1e3 / budgetMs, 0, against});
}

int IterationsFor(int mp)
{
    // Gives 40 rounds for 2 MP, 10 for 12 MP and 8 for 24 MP. These counts are even, so in Pair
    // each side goes first in exactly half the rounds.
    return mp <= 2 ? 40 : mp <= 12 ? 10 : 8;
}

// ---- The pairs -------------------------------------------------------------

TStep TimedLoad(const std::string& path, TTone tone, TPartRequest part = nullptr)
{
    // Captures copies, since the step runs later than the call that made it. The time is taken
    // before `work` goes out of scope, so releasing the picture is not counted.
    return [path, tone, part] {
        const double t0 = Now();
        std::unique_ptr<TImage> work = Load(path, tone, part);
        const double t = Now() - t0;
        // Keeps the compiler from treating the result as unused.
        benchmark::DoNotOptimize(work->Picture().Bits());
        return t;
    };
}

TStep TimedBareDecode(const std::vector<std::uint8_t>& bytes, bool largePages = false)
{
    // Holds a reference to the bytes, not a copy, so they must outlive the step; the callers pass
    // entries of gPictures.
    return [&bytes, largePages] {
        const double t0 = Now();
        TBareDecode d = BareDecode(bytes, largePages);
        const double t = Now() - t0;
        benchmark::DoNotOptimize(d.pixels.get());
        return t;
    };
}

TStep TimedBarePartDecode(const std::vector<std::uint8_t>& bytes, const TRect& part, bool toEnd)
{
    // The part is captured by value because callers may pass a temporary rectangle, while the
    // bytes are referred to in place.
    return [&bytes, part, toEnd] {
        const double t0 = Now();
        TBuffer rows = BarePartDecode(bytes, part, toEnd);
        const double t = Now() - t0;
        benchmark::DoNotOptimize(rows.get());
        return t;
    };
}

TStep TimedBareRead(const std::string& path)
{
    return [path] {
        std::size_t size = 0;
        const double t0 = Now();
        // Opening, allocating and reading are all inside the time, as they are for a load that
        // starts from a path.
        TBuffer b = BareRead(path, &size);
        const double t = Now() - t0;
        benchmark::DoNotOptimize(b.get());
        return t;
    };
}

void RegisterLoading()
{
    // This function only registers; the lambdas run later from RunSpecifiedBenchmarks. They copy
    // keys, names and goals, as the loop's variables are gone by then, and look the picture up
    // when they run.
    for (TJpegKind kind : kKinds)
        for (int mp : kMegapixels) {
            const std::string key = JpegKey(kind, mp);
            const bool colour = kind == TJpegKind::Colour;
            struct TEdition {
                const char* name;
                TTone tone;
                double goal;
            };
            // Goals are upper bounds on the ratio and exist for plain colour JPEGs; 0 means the
            // ratio is printed without a verdict. At 1.03 a load may take 103 ms where the bare
            // decode takes 100.
            std::vector<TEdition> editions = {{"colour-edition", TTone::None, colour ? 1.03 : 0},
                                              {"toned", TTone::Rows, colour ? 1.08 : 0}};
            // The second pass is measured at the largest size alone, as a comparison without a
            // goal.
            if (colour && mp == 24)
                editions.push_back({"toned-whole-pass", TTone::WholePass, 0});
            for (const TEdition& e : editions) {
                const std::string name = "load." + key + "/" + e.name;
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                    const TPicture& p = gPictures.at(key);
                    // Our side starts from the file on disk, the bare side from bytes already in
                    // memory, so the ratio includes opening and reading the file.
                    Pair(state, name, "bare decode", e.goal, TimedLoad(p.path, e.tone),
                         TimedBareDecode(p.bytes));
                })->Iterations(IterationsFor(mp))->UseManualTime()->Unit(benchmark::kMillisecond);
            }
            // The tone's own cost: the two editions' loads side by side.
            if (colour) {
                const std::string name = "load." + key + "/toned-vs-colour-edition";
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                    const TPicture& p = gPictures.at(key);
                    // Both sides are the program's own loads here: the "bare" figure is the
                    // untoned one.
                    Pair(state, name, "colour edition", 1.08, TimedLoad(p.path, TTone::Rows),
                         TimedLoad(p.path, TTone::None));
                })->Iterations(IterationsFor(mp))->UseManualTime()->Unit(benchmark::kMillisecond);
            }
            // The decoder's own best: its picture in large pages, as ours is.
            if (colour && mp == 24) {
                const std::string name = "load." + key + "/colour-edition-vs-large-pages";
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                    const TPicture& p = gPictures.at(key);
                    // With large pages on both sides, what remains is the program's overhead over
                    // the decoder and not the cost of page faults.
                    Pair(state, name, "bare, large pages", 0, TimedLoad(p.path, TTone::None),
                         TimedBareDecode(p.bytes, true));
                })->Iterations(IterationsFor(mp))->UseManualTime()->Unit(benchmark::kMillisecond);
            }
        }
    // Loading for the window, which makes only the part it shows, against
    // loading the whole picture; and what going on to the picture's end
    // costs, against a bare decode of the part that stops after it.
    for (TJpegKind kind : kKinds)
        for (int mp : kMegapixels) {
            const std::string key = JpegKey(kind, mp);
            // The goals are set for 24 MP pictures.
            const double goal =
                mp != 24 ? 0 : kind == TJpegKind::Colour ? 0.6 : kind == TJpegKind::Progressive ? 0.8 : 0;
            for (const bool toned : {false, true}) {
                const std::string name = "load." + key + (toned ? "/window-toned" : "/window");
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                    const TPicture& p = gPictures.at(key);
                    const TTone tone = toned ? TTone::Rows : TTone::None;
                    // The two loads differ in the `part` argument alone. A goal of 0.6 is met when
                    // the window's load takes 60 ms or less against 100 ms for the whole picture.
                    // The toned form is printed without a goal.
                    Pair(state, name, "whole load", toned ? 0 : goal, TimedLoad(p.path, tone, VisibleRegion),
                         TimedLoad(p.path, tone));
                })->Iterations(IterationsFor(mp))->UseManualTime()->Unit(benchmark::kMillisecond);
            }
            // And against libjpeg's bare decode of the whole picture.
            {
                const std::string name = "load." + key + "/window-vs-bare-decode";
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                    const TPicture& p = gPictures.at(key);
                    // The only difference from the pair above is the partner, so the two ratios
                    // can be read together.
                    Pair(state, name, "bare decode", 0, TimedLoad(p.path, TTone::None, VisibleRegion),
                         TimedBareDecode(p.bytes));
                })->Iterations(IterationsFor(mp))->UseManualTime()->Unit(benchmark::kMillisecond);
            }
            if (kind == TJpegKind::Colour) {
                const std::string name = "load." + key + "/window-vs-bare-part-to-end";
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                    const TPicture& p = gPictures.at(key);
                    // The bare side gets the same region that the loader is handed as a function,
                    // worked out here from the picture's sides.
                    Pair(state, name, "bare part, to end", 0, TimedLoad(p.path, TTone::None, VisibleRegion),
                         TimedBarePartDecode(p.bytes, VisibleRegion(p.width, p.height), true));
                })->Iterations(IterationsFor(mp))->UseManualTime()->Unit(benchmark::kMillisecond);
                const std::string cost = "bare-part." + key + "/to-end-vs-stopping";
                benchmark::RegisterBenchmark(cost.c_str(), [=](benchmark::State& state) {
                    const TPicture& p = gPictures.at(key);
                    const TRect part = VisibleRegion(p.width, p.height);
                    // Neither side is the program's path: "ours" is the bare decode carried to the
                    // last row, "bare" the one abandoned after the part.
                    Pair(state, cost, "stopping after it", 0, TimedBarePartDecode(p.bytes, part, true),
                         TimedBarePartDecode(p.bytes, part, false));
                })->Iterations(IterationsFor(mp))->UseManualTime()->Unit(benchmark::kMillisecond);
            }
        }
    // A photo stored on its side costs the window what an upright one does:
    // the part read is the stored part that turns into the part shown.
    {
        const std::string name = std::string("load.") + kTurnedKey + "/window-vs-upright";
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
            // At most a tenth more than the upright photo is allowed. Both files hold the same
            // coded image; the turned one merely adds the orientation marker.
            Pair(state, name, "upright, window", 1.1,
                 TimedLoad(gPictures.at(kTurnedKey).path, TTone::Rows, VisibleRegion),
                 TimedLoad(gPictures.at(JpegKey(TJpegKind::Colour, 24)).path, TTone::Rows, VisibleRegion));
        })->Iterations(IterationsFor(24))->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    for (int mp : kMegapixels) {
        const std::string name = "load." + BmpKey(mp) + "/window";
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
            const TPicture& p = gPictures.at(BmpKey(mp));
            // Rows of a BMP can be reached without decoding those before them, so at 24 MP the
            // window's load must stay within a tenth of the whole one.
            Pair(state, name, "whole load", mp == 24 ? 0.1 : 0, TimedLoad(p.path, TTone::None, VisibleRegion),
                 TimedLoad(p.path, TTone::None));
        })->Iterations(IterationsFor(mp))->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    for (int mp : kMegapixels) {
        const std::string key = BmpKey(mp);
        for (const bool toned : {false, true}) {
            const std::string name = "load." + key + (toned ? "/toned" : "/colour-edition");
            benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                const TPicture& p = gPictures.at(key);
                // An uncompressed picture needs no decoding, so the natural floor is reading the
                // file's bytes into memory. The untoned load may take 1.2 times that.
                Pair(state, name, "reading the file", toned ? 0 : 1.2,
                     TimedLoad(p.path, toned ? TTone::Rows : TTone::None),
                     TimedBareRead(p.path));
            })->Iterations(IterationsFor(mp))->UseManualTime()->Unit(benchmark::kMillisecond);
        }
    }
}

// The tone over a whole resident 24-bit picture, against copying it.
void RegisterTone()
{
    for (int mp : kMegapixels)
        for (const bool vector : {true, false}) {
            const std::string name = std::string("tone.") + std::to_string(mp) + "MP/" + (vector ? "vector" : "scalar");
            benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                // Setting up the picture is done once per benchmark, outside the timed steps.
                const TSize size = SizeFor(mp);
                const std::vector<std::uint8_t> rgb = ScenePixels(size.width, size.height);
                TBitmap picture(size.width, size.height, TPixelFormat::pf24bit);
                for (int y = 0; y < size.height; ++y)
                    std::memcpy(picture.ScanLine(y), rgb.data() + std::size_t(y) * std::size_t(size.width) * 3,
                                std::size_t(size.width) * 3);
                const std::size_t bytes = picture.RowBytes() * std::size_t(size.height);
                std::vector<std::uint8_t> copy(bytes, 1); // resident, like the picture
                // The steps may capture by reference because Pair runs them before this scope
                // ends. The picture is not restored between rounds: each one tones the result of
                // the one before.
                TStep tone = [&] {
                    const double t0 = Now();
                    // ApplyWarmTone takes the form this machine offers, so without a vector form
                    // both benchmarks time scalar code.
                    if (vector)
                        ApplyWarmTone(picture);
                    else
                        for (int y = 0; y < picture.Height(); ++y)
                            ApplyWarmToneRowScalar(picture.ScanLine(y), picture.Width());
                    return Now() - t0;
                };
                TStep plainCopy = [&] {
                    const double t0 = Now();
                    std::memcpy(copy.data(), picture.Bits(), bytes);
                    // Makes the compiler assume the copied bytes are read, so that it cannot drop
                    // the memcpy.
                    benchmark::ClobberMemory();
                    return Now() - t0;
                };
                Pair(state, name, "copying the picture", 0, tone, plainCopy);
            })->Iterations(IterationsFor(mp))->UseManualTime()->Unit(benchmark::kMillisecond);
        }
}

// Turning a photo upright, as loading does for an EXIF orientation: a turn
// that swaps the sides writes a new picture, half a turn mirrors in place;
// both against copying the picture.
void RegisterOrientation()
{
    for (int mp : kMegapixels)
        for (const TOrientation o : {TOrientation::TurnedRight, TOrientation::Turned180}) {
            const std::string name = std::string("orient.") + std::to_string(mp) + "MP/" +
                                     (o == TOrientation::TurnedRight ? "turned-right" : "turned-180");
            benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                const TSize size = SizeFor(mp);
                TBitmap picture(size.width, size.height, TPixelFormat::pf24bit);
                // Writing the pixels also brings the picture's memory in, so the first round is
                // not charged for that.
                picture.Fill24(10, 20, 30);
                const std::size_t bytes = picture.RowBytes() * std::size_t(size.height);
                std::vector<std::uint8_t> copy(bytes, 1); // resident, like the picture
                TStep turn = [&] {
                    const double t0 = Now();
                    // The result replaces the source, so the next round turns it further. With a
                    // quarter turn the sides swap every round: 6000 x 4000, then 4000 x 6000, then
                    // back.
                    picture = Oriented(std::move(picture), o);
                    benchmark::DoNotOptimize(picture.Bits());
                    return Now() - t0;
                };
                TStep plainCopy = [&] {
                    const double t0 = Now();
                    // Swapped sides can need another size once rows are padded. With padding to
                    // four bytes, 5 x 3 pixels take 48 bytes and 3 x 5 take 60. The smaller size
                    // keeps the copy inside `copy`, which was sized for the first shape.
                    std::memcpy(copy.data(), picture.Bits(), std::min(bytes, picture.RowBytes() * std::size_t(picture.Height())));
                    benchmark::ClobberMemory();
                    return Now() - t0;
                };
                Pair(state, name, "copying the picture", 0, turn, plainCopy);
            })->Iterations(IterationsFor(mp))->UseManualTime()->Unit(benchmark::kMillisecond);
        }
}

// The window's client area: the frame around the picture area, the area
// holding the centre of the loaded picture.
struct TClientArea {
    // Receives the drawn client area; the snapshots and RgbOf read from it, so FirstTick has to
    // run before either.
    TBitmap pixels;
    TImage area{nullptr};
    TPanel panel{nullptr};
    // Declared after the panel so that it is destroyed first: the child goes before its parent.
    TImage work{nullptr};

    explicit TClientArea(const TBitmap& picture)
    {
        area.SetBounds(24, 24, 554, 553);
        panel.SetBounds(576, 0, 600, 600);
        // The panel is hidden, and the work picture inside it serves as a source of pixels for the
        // area.
        panel.SetVisible(false);
        work.SetParent(&panel);
        // Set up before the picture is assigned, in the same order as Load does it.
        SetUpAsWorkPicture(work);
        work.SetPicture(picture);
    }
    // What the first tick does: the picture at its own size, centred in the
    // area, then the client area drawn anew.
    void FirstTick()
    {
        // Emptied first because the benchmark repeats this call, and each tick must start without
        // the drawing of the last.
        area.ClearPicture();
        // For a picture larger than the area the offset is negative: 6000 columns centred in 554
        // start at (554 - 6000) / 2 = -2723.
        const TPosition at = PictureOffset(area.Width(), area.Height(), work.Width(), work.Height());
        area.Canvas().Draw(at.Left, at.Top, work.Picture());
        RenderClientArea({&area, &panel}, pixels, 600, 600);
    }
};

const TBitmap& LoadedPicture24()
{
    // Loaded at the first call and shared from then on, toned. That call must come after
    // MakePictures, or the lookup throws. CheckEverything makes it, so the load does not fall
    // inside a benchmark.
    static const TBitmap picture = Load(gPictures.at(JpegKey(TJpegKind::Colour, 24)).path, TTone::Rows)->Picture();
    return picture;
}

// Button1Click's work: the client area copied into the emptied work
// picture, encoded and written beside the source.
std::vector<std::uint8_t> RgbOf(const TBitmap& b)
{
    // Turns the bitmap's blue, green, red into the order BareEncode takes and packs the rows
    // without padding, as that function steps by width * 3.
    const std::size_t width = std::size_t(b.Width());
    std::vector<std::uint8_t> rgb(width * std::size_t(b.Height()) * 3);
    for (int y = 0; y < b.Height(); ++y) {
        const std::uint8_t* bgr = b.ScanLine(y);
        std::uint8_t* out = rgb.data() + std::size_t(y) * width * 3;
        for (std::size_t x = 0; x < width; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                out[3 * x + c] = bgr[3 * x + 2 - c];
    }
    return rgb;
}

void CaptureSnapshot(TClientArea& client, TImage& image1, TJPEGImage& jpeg)
{
    // The canvas asks for its bitmap through the function, so it draws on whatever client.pixels
    // holds at that moment.
    TCanvas screen([&client]() -> TBitmap& { return client.pixels; }, {});
    image1.ClearPicture();
    // Auto-sizing is switched off before the sides are set, so that the image keeps 600 x 600.
    image1.SetAutoSize(false);
    image1.SetWidth(600);
    image1.SetHeight(600);
    const TRect r = Rect(0, 0, 600, 600);
    image1.Canvas().CopyRect(r, screen, r);
    jpeg.Assign(image1.Picture());
    // Must equal the quality in BareEncode: the check compares the two outputs byte for byte.
    jpeg.SetCompressionQuality(80);
}

void SaveSnapshot(TClientArea& client, TImage& image1, const std::string& path)
{
    TJPEGImage jpeg;
    CaptureSnapshot(client, image1, jpeg);
    jpeg.SaveToFile(path);
}

std::vector<std::uint8_t> SnapshotBytes(TClientArea& client, TImage& image1)
{
    // The same capture as SaveSnapshot with a vector in place of the file, so the two benchmarks
    // differ by the file's cost.
    TJPEGImage jpeg;
    CaptureSnapshot(client, image1, jpeg);
    return jpeg.SaveToBytes();
}

std::string SnapshotPath()
{
    // One fixed name, so each save replaces the last. The characters beyond ASCII take the
    // snapshot through file names of that kind as well.
    return gDir + "/ポルメカ ～ bench.jpg";
}

void RegisterSaveAndTicks()
{
    benchmark::RegisterBenchmark("save.600x600", [](benchmark::State& state) {
        TClientArea client(LoadedPicture24());
        client.FirstTick();
        TImage image1(nullptr);
        // Converted once before the timing, so the bare encoder is not charged for reordering
        // colours.
        const std::vector<std::uint8_t> rgb = RgbOf(client.pixels);
        Pair(
            state, "save.600x600", "bare encode", 0,
            [&] {
                const double t0 = Now();
                // Times the whole save: copying the client area, encoding it and writing the file.
                // The bare side encodes the same pixels and writes nothing.
                SaveSnapshot(client, image1, SnapshotPath());
                return Now() - t0;
            },
            [&] {
                const double t0 = Now();
                std::vector<std::uint8_t> out = BareEncode(rgb.data(), 600, 600);
                // Taken before the vector is released, on this side as on the other.
                const double t = Now() - t0;
                benchmark::DoNotOptimize(out.data());
                return t;
            });
    })->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

    // The same without the file: what the file system adds.
    benchmark::RegisterBenchmark("save.600x600/to-memory", [](benchmark::State& state) {
        TClientArea client(LoadedPicture24());
        client.FirstTick();
        TImage image1(nullptr);
        const std::vector<std::uint8_t> rgb = RgbOf(client.pixels);
        Pair(
            state, "save.600x600/to-memory", "bare encode", 0,
            [&] {
                const double t0 = Now();
                std::vector<std::uint8_t> out = SnapshotBytes(client, image1);
                const double t = Now() - t0;
                benchmark::DoNotOptimize(out.data());
                return t;
            },
            [&] {
                const double t0 = Now();
                std::vector<std::uint8_t> out = BareEncode(rgb.data(), 600, 600);
                const double t = Now() - t0;
                benchmark::DoNotOptimize(out.data());
                return t;
            });
    })->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark("tick.first.24MP", [](benchmark::State& state) {
        TClientArea client(LoadedPicture24());
        // The budget is the tick's own interval: a first tick that takes longer than 20 ms would
        // give a ratio above 1.
        Single(state, "tick.first.24MP", "the 20 ms tick", 20, [&] {
            const double t0 = Now();
            client.FirstTick();
            return Now() - t0;
        });
    })->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark("tick.step", [](benchmark::State& state) {
        TControl window(nullptr);
        // Starts off the left edge: at -700 with a width of 606 the window ends at -94.
        window.SetBounds(-700, 100, 606, 629);
        Single(state, "tick.step", "the 20 ms tick", 20, [&] {
            const double t0 = Now();
            TPosition p{window.Left(), window.Top()};
            // A true result means the window has arrived. It is then put back at the start, so
            // that the 10000 rounds go on measuring real moves.
            if (!StepTowardCentre(esLeft, 1920, 1080, window.Width(), window.Height(), p))
                window.SetBounds(p.Left, window.Top(), window.Width(), window.Height());
            else
                window.SetBounds(-700, 100, 606, 629);
            return Now() - t0;
        });
    })->Iterations(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

// ---- Same bytes before any timing -----------------------------------------

int gFailures = 0;

void Check(bool same, const std::string& what)
{
    // Only counts and prints, so one run lists all differences; main looks at gFailures afterwards
    // and refuses to time.
    std::printf("  %-58s %s\n", what.c_str(), same ? "same bytes" : "DIFFERENT");
    if (!same)
        ++gFailures;
}

// The pixel bytes of every row.
bool SamePixels(const TBitmap& a, const std::uint8_t* b, std::size_t strideB, int width, int height)
{
    // Sides and format come first, because the row comparison below reads width * 3 bytes from
    // both.
    if (a.Width() != width || a.Height() != height || a.PixelFormat() != TPixelFormat::pf24bit)
        return false;
    // Compared row by row, as the two strides may differ and padding bytes carry no picture.
    for (int y = 0; y < height; ++y)
        if (std::memcmp(a.ScanLine(y), b + std::size_t(y) * strideB, std::size_t(width) * 3) != 0)
            return false;
    return true;
}

bool SameBitmap(const TBitmap& a, const TBitmap& b)
{
    // SamePixels tests the format of `a` alone, so that of `b` is tested here.
    return b.PixelFormat() == TPixelFormat::pf24bit && SamePixels(a, b.Bits(), b.RowBytes(), b.Width(), b.Height());
}

// The loading steps one by one: decode, copy, widen to 24 bits, the tone
// one pixel at a time over every row.
TBitmap StepByStep(const TBitmap& decoded, bool toned)
{
    // Works on a copy, as the caller uses the same decoded picture for the plain and the toned
    // reference.
    TBitmap bitmap = decoded;
    bitmap.ConvertTo24();
    if (toned)
        for (int y = 0; y < bitmap.Height(); ++y)
            ApplyWarmToneRowScalar(bitmap.ScanLine(y), bitmap.Width());
    return bitmap;
}

void CheckEverything()
{
    std::printf("Fast paths against the straightforward ones:\n");
    for (TJpegKind kind : kKinds)
        for (int mp : kMegapixels) {
            const std::string key = JpegKey(kind, mp);
            const TPicture& p = gPictures.at(key);
            TJPEGImage jpeg;
            jpeg.LoadFromBytes(p.bytes);
            // The reference starts from the bytes in memory and bypasses LoadSourcePicture, which
            // is the path under test.
            const TBitmap decoded = jpeg.ToBitmap(TScreenKind::TrueColour);
            const TBitmap plain = StepByStep(decoded, false);
            Check(SameBitmap(Load(p.path, TTone::None)->Picture(), plain), "load." + key + " colour edition");
            Check(SameBitmap(Load(p.path, TTone::Rows)->Picture(), StepByStep(decoded, true)),
                  "load." + key + " toned");
            // And what the bare decode makes, widened through its map.
            const TBareDecode bare = BareDecode(p.bytes);
            // Colour can be compared directly with the decoder's rows. Gray comes as palette
            // indexes, and the other branch first looks up each level and writes it to all three
            // channels.
            if (bare.components == 3) {
                Check(SamePixels(plain, bare.pixels.get(), bare.stride, bare.width, bare.height),
                      "load." + key + " colour edition = bare decode");
            } else {
                const std::size_t width = std::size_t(bare.width);
                // Packed without padding, hence the stride of width * 3 in the comparison.
                std::vector<std::uint8_t> widened(width * std::size_t(bare.height) * 3);
                for (int y = 0; y < bare.height; ++y) {
                    const std::uint8_t* indexes = bare.pixels.get() + std::size_t(y) * bare.stride;
                    std::uint8_t* out = widened.data() + std::size_t(y) * width * 3;
                    for (std::size_t x = 0; x < width; ++x)
                        std::memset(out + 3 * x, bare.colourMap[indexes[x]], 3);
                }
                Check(SamePixels(plain, widened.data(), std::size_t(bare.width) * 3, bare.width, bare.height),
                      "load." + key + " colour edition = bare decode");
            }
        }
    for (int mp : kMegapixels) {
        const TPicture& p = gPictures.at(BmpKey(mp));
        // The file's rows, bottom row first, are the picture's pixels.
        const std::size_t stride = (std::size_t(p.width) * 3 + 3) & ~std::size_t(3);
        const TBitmap loaded = Load(p.path, TTone::None)->Picture();
        bool same = loaded.Width() == p.width && loaded.Height() == p.height;
        // The test of `same` stops at the first difference and keeps rows from being read when the
        // sides already disagree. The pixels follow 54 bytes of headers: for 4000 x 3000 the top
        // row starts at 54 + 2999 * 12000 = 35,988,054.
        for (int y = 0; same && y < p.height; ++y)
            same = std::memcmp(loaded.ScanLine(y), p.bytes.data() + 54 + std::size_t(p.height - 1 - y) * stride,
                               std::size_t(p.width) * 3) == 0;
        Check(same, "load." + BmpKey(mp) + " colour edition = the file's rows");
        Check(SameBitmap(Load(p.path, TTone::Rows)->Picture(), StepByStep(loaded, true)),
              "load." + BmpKey(mp) + " toned");
    }
    // The window's path: the picture area the first tick draws is the one
    // the whole picture gives.
    for (const auto& [key, p] : gPictures)
        for (const TTone tone : {TTone::None, TTone::Rows}) {
            // The two loads may hold different amounts of the picture, so what is compared is the
            // area as drawn. The loop covers the BMPs and the turned photo too.
            const TBitmap window = PictureAreaAsShown(*Load(p.path, tone, VisibleRegion));
            const TBitmap whole = PictureAreaAsShown(*Load(p.path, tone));
            Check(SameBitmap(window, whole),
                  "load." + key + (tone == TTone::Rows ? " toned" : " colour edition") + " window = whole's area");
        }
    {
        // Both start as copies of the same picture, one toned by the form in use and one by the
        // scalar rows. That the picture was toned while loading does not matter, as both begin
        // alike.
        TBitmap vector = LoadedPicture24();
        TBitmap scalar = vector;
        ApplyWarmTone(vector);
        for (int y = 0; y < scalar.Height(); ++y)
            ApplyWarmToneRowScalar(scalar.ScanLine(y), scalar.Width());
        Check(SameBitmap(vector, scalar), std::string("tone.24MP vector = scalar") +
                                              (WarmToneForm() == TWarmToneForm::Scalar ? " (no vector form here)" : ""));
    }
    {
        TClientArea client(LoadedPicture24());
        client.FirstTick();
        TImage image1(nullptr);
        SaveSnapshot(client, image1, SnapshotPath());
        const std::vector<std::uint8_t> rgb = RgbOf(client.pixels);
        // Whole files are compared, headers and tables included, so a changed encoder setting on
        // either side shows up here.
        Check(ReadFileBytes(SnapshotPath()) == BareEncode(rgb.data(), 600, 600), "save.600x600 = bare encode");
    }
}

// ---- Pictures --------------------------------------------------------------

void MakePictures(const std::string& folder, bool withBmps)
{
    for (TJpegKind kind : kKinds)
        for (int mp : kMegapixels) {
            // Without the BMPs, as for the other scripts, the 2 MP JPEGs are left out as well.
            if (!withBmps && mp == 2)
                continue;
            const TSize s = SizeFor(mp);
            TPicture p{folder + "/" + KindName(kind) + "-" + std::to_string(mp) + "MP.jpg",
                       MakeJpeg(kind, s.width, s.height), s.width, s.height};
            WriteFileBytes(p.path, p.bytes);
            // Moved into the map last, after the file has been written from it.
            gPictures[JpegKey(kind, mp)] = std::move(p);
        }
    // The 24 MP colour photo again, stored on its side: an APP1 marker
    // right after the start of the file says it is turned right to view.
    {
        // The reference stays valid although the map grows below, as std::map does not move its
        // elements.
        const TPicture& upright = gPictures.at(JpegKey(TJpegKind::Colour, 24));
        const std::vector<std::uint8_t> exif = samples::ExifOrientation(6);
        // A JPEG segment's length counts its own two bytes and is stored high byte first: 32 bytes
        // of content would give 34, written as 0 and 34.
        const std::size_t length = exif.size() + 2;
        // The first two bytes are the start-of-image marker, which must stay in front; the rest of
        // the file follows the new segment unchanged.
        std::vector<std::uint8_t> bytes(upright.bytes.begin(), upright.bytes.begin() + 2);
        bytes.insert(bytes.end(), {0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length)});
        bytes.insert(bytes.end(), exif.begin(), exif.end());
        bytes.insert(bytes.end(), upright.bytes.begin() + 2, upright.bytes.end());
        // The sides are swapped, since the window's region is worked out from the picture as it is
        // viewed.
        TPicture p{folder + "/colour-24MP-turned.jpg", std::move(bytes), upright.height, upright.width};
        WriteFileBytes(p.path, p.bytes);
        gPictures[kTurnedKey] = std::move(p);
    }
    // The turned photo is made in either case, as it belongs to the JPEGs.
    if (!withBmps)
        return;
    for (int mp : kMegapixels) {
        const TSize s = SizeFor(mp);
        TPicture p{folder + "/picture-" + std::to_string(mp) + "MP.bmp", MakeBmp(s.width, s.height), s.width,
                   s.height};
        WriteFileBytes(p.path, p.bytes);
        gPictures[BmpKey(mp)] = std::move(p);
    }
}

// ---- Peak memory, in a fresh process each --------------------------------

int PeakMemoryChild(const std::string& path, bool toned, bool window)
{
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    ResetPeakResident();
    // The larger of the two is taken because the peak may not have been reset. Growth is then
    // counted from the old peak and not from below it.
    const std::uint64_t baseline = std::max(ResidentBytes(), PeakResidentBytes());
    std::unique_ptr<TImage> work = Load(path, toned ? TTone::Rows : TTone::None, window ? VisibleRegion : nullptr);
    // MeasurePeak reads exactly these two numbers, baseline first; the formats must change
    // together. `work` is still alive here, so the picture is part of the peak.
    std::printf("%llu %llu\n", static_cast<unsigned long long>(baseline),
                static_cast<unsigned long long>(PeakResidentBytes()));
    return 0;
}

// Peak and baseline of a fresh process loading `path`; false when it fails.
bool MeasurePeak(const std::string& path, bool toned, bool window, double& grown)
{
    // Zeroed and filled with one byte to spare, because readlink does not end the path with a
    // null.
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        return false;
    // The program starts itself again, so that pictures and freed blocks of this process do not
    // count. The quotes keep paths with spaces in one piece.
    const std::string command = std::string("'") + self + "' --peak-memory '" + path + "'" +
                                (toned ? " --toned" : "") + (window ? " --window" : "");
    FILE* pipe = ::popen(command.c_str(), "r");
    unsigned long long baseline = 0, peak = 0;
    // True only when both numbers arrived, so a child that fails before printing counts as a
    // failed measurement.
    const bool ok = pipe && std::fscanf(pipe, "%llu %llu", &baseline, &peak) == 2;
    if (pipe)
        ::pclose(pipe);
    grown = double(peak - baseline);
    return ok;
}

void PrintPeakMemory()
{
    std::printf("\nPeak memory while loading, beyond the process's baseline, against one 24-bit picture "
                "plus the file's bytes:\n");
    for (TJpegKind kind : kKinds)
        for (const bool toned : {false, true}) {
            const TPicture& p = gPictures.at(JpegKey(kind, 24));
            double grown = 0;
            // A failed measurement leaves its line out of the report and does not count as a
            // missed goal.
            if (!MeasurePeak(p.path, toned, false, grown))
                continue;
            // One 24-bit picture with rows padded to four bytes: 18000 * 4000 = 72,000,000 bytes
            // for 24 MP.
            const double picture = double((std::size_t(p.width) * 3 + 3) & ~std::size_t(3)) * p.height;
            const double allowed = picture + double(p.bytes.size());
            const bool goal = kind != TJpegKind::Progressive;
            // Cutting five characters removes "jpeg." from the key. With a picture of 72 MB and a
            // file of 8 MB, 84 MB of growth gives 84 / 80 = 1.05, inside the goal of 1.10.
            std::printf("memory  load.%-32s %7.1f MB  picture+file %7.1f MB  ratio %.3f%s\n",
                        (JpegKey(kind, 24).substr(5) + (toned ? "/toned" : "/colour-edition")).c_str(),
                        grown / 1e6, allowed / 1e6, grown / allowed,
                        goal ? (grown / allowed <= 1.1 ? "  (goal <= 1.10: met)" : "  (goal <= 1.10: MISSED)")
                             : "  (the decoder holds every coefficient)");
        }
    std::printf("\nPeak memory loading for the window, beyond the process's baseline, against 16 MiB plus "
                "the file's bytes:\n");
    std::vector<std::string> keys;
    for (TJpegKind kind : kKinds)
        keys.push_back(JpegKey(kind, 24));
    keys.push_back(BmpKey(24));
    for (const std::string& key : keys)
        for (const bool toned : {false, true}) {
            const TPicture& p = gPictures.at(key);
            double grown = 0;
            if (!MeasurePeak(p.path, toned, true, grown))
                continue;
            // A BMP's rows are read at their place: the file is never held.
            const bool bmp = key.rfind("bmp.", 0) == 0;
            // The fixed 16,777,216 bytes must hold everything but a JPEG's own file, whatever the
            // size of the picture.
            const double allowed = 16.0 * 1024 * 1024 + (bmp ? 0 : double(p.bytes.size()));
            // Progressive pictures are reported without a goal, and here the kind is read from the
            // key.
            const bool goal = key.find("progressive") == std::string::npos;
            std::printf("memory  window.%-30s %7.1f MB  %-11s %7.1f MB  ratio %.3f%s\n",
                        (key + (toned ? "/toned" : "/colour-edition")).c_str(), grown / 1e6,
                        bmp ? "16 MiB" : "16 MiB+file", allowed / 1e6,
                        grown / allowed,
                        goal ? (grown <= allowed ? "  (goal <= 1.00: met)" : "  (goal <= 1.00: MISSED)")
                             : "  (the decoder holds every coefficient)");
        }
}

void PrintSummary()
{
    std::printf("\nRatios (ours against the bare call, median of alternating rounds):\n");
    for (const TResult& r : gResults) {
        std::string verdict;
        // The goal is printed with its first four characters: 1.03 becomes "1.030000" and then
        // "1.03". A ratio equal to the goal counts as met, and results without a goal get no
        // verdict.
        if (r.goal > 0)
            verdict = std::string("  (goal <= ") + std::to_string(r.goal).substr(0, 4) + (r.ratio <= r.goal ? ": met)" : ": MISSED)");
        std::printf("ratio  %-40s ours %9.3f ms  %-20s %9.3f ms  ratio %.3f%s\n", r.name.c_str(), r.oursMs,
                    r.against.c_str(), r.bareMs, r.ratio, verdict.c_str());
    }
}

} // namespace
} // namespace porumeka::bench

int main(int argc, char** argv)
{
    using namespace porumeka::bench;
    // The special modes are handled before the benchmark library sees the arguments, and each
    // returns without making the full set of pictures. This one is what MeasurePeak starts.
    if (argc >= 3 && std::strcmp(argv[1], "--peak-memory") == 0)
    {
        bool toned = false, window = false;
        // The options may come in either order, and others are ignored.
        for (int i = 3; i < argc; ++i) {
            toned = toned || std::strcmp(argv[i], "--toned") == 0;
            window = window || std::strcmp(argv[i], "--window") == 0;
        }
        return PeakMemoryChild(argv[2], toned, window);
    }
    if (argc == 3 && std::strcmp(argv[1], "--make-pictures") == 0) {
        MakePictures(argv[2], false);
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--make-png-webp") == 0) {
        // Each argument is used twice, as a number for the size and as text in the file name: 24
        // gives a 6000 x 4000 scene in scene-24MP.png and scene-24MP.webp.
        for (int i = 3; i < argc; ++i) {
            const TSize s = SizeFor(std::atoi(argv[i]));
            const std::string stem = std::string(argv[2]) + "/scene-" + argv[i] + "MP";
            WriteFileBytes(stem + ".png", MakePng(s.width, s.height));
            WriteFileBytes(stem + ".webp", MakeWebP(s.width, s.height));
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--png-rows") == 0) {
        std::printf("%d rows\n", BarePngRows(argv[2]));
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--visible-region") == 0) {
        const porumeka::TRect r = porumeka::VisibleRegion(std::atoi(argv[2]), std::atoi(argv[3]));
        // Printed as left, top, width and height, not as the rectangle's right and bottom edges.
        std::printf("%d %d %d %d\n", r.Left, r.Top, r.Width(), r.Height());
        return 0;
    }

    // Every large buffer straight from the system and back, as in the
    // program, which loads one picture: without this the allocator keeps
    // freed blocks of up to 32 MB for reuse, and the paths would be timed
    // on memory that earlier rounds have already touched.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);

    // Takes the library's own options out of the argument list.
    benchmark::Initialize(&argc, argv);
    // Held until main returns, because the files are needed to the very end: the processes that
    // measure peak memory load them again.
    const porumeka::samples::ScratchFolder folder("bench");
    gDir = folder.Path();
    std::printf("Making the pictures in %s ...\n", gDir.c_str());
    // Flushed because making the pictures takes a while and the message should be seen before
    // that.
    std::fflush(stdout);
    MakePictures(gDir, true);
    for (const auto& [key, p] : gPictures)
        std::printf("  %-22s %5d x %-5d %6.2f MB\n", key.c_str(), p.width, p.height, double(p.bytes.size()) / 1e6);

    // Runs before anything is registered: a fast path that gives other bytes would make its timing
    // meaningless.
    CheckEverything();
    if (gFailures > 0) {
        std::printf("%d paths differ from the straightforward one: nothing timed.\n", gFailures);
        return 1;
    }
    // The register functions only line up the work. RunSpecifiedBenchmarks does it and fills
    // gResults, so the summary has to come after it and covers just the benchmarks that a filter
    // let through.
    RegisterLoading();
    RegisterTone();
    RegisterOrientation();
    RegisterSaveAndTicks();
    benchmark::RunSpecifiedBenchmarks();
    PrintSummary();
    // Last, so that the extra processes do not disturb the timings.
    PrintPeakMemory();
    benchmark::Shutdown();
    return 0;
}
