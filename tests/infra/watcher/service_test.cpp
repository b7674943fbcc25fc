// The watch-folder service on real folders: inotify, the real vips for the outputs, short waits.
#include "infra/watcher/service.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "commands/convert_all.hpp"
#include "commands/queue.hpp"
#include "commands/service_state.hpp"
#include "infra/config/app_config.hpp"
#include "infra/processor/naming.hpp"
#include "infra/stat/stat.hpp"
#include "infra/watcher/codes.hpp"
#include "infra/work/temp_dir.hpp"
#include "platform/error_codes.hpp"
#include "platform/find_program.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "support/data_folder.hpp"
#include "support/engine_standin.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"

namespace glimmerfold::infra::watcher {
namespace {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Records events and lets a test wait for one that matches.
class WaitingSink : public platform::EventSink {
 public:
  // Runs on the watched-job threads.
  std::expected<void, std::string> send(platform::EventName name,
                                        const ordered_json& payload) override {
    {
      // The lock covers only the append and is released before notify_all, so a woken test does
      // not at once block on a mutex the sender still holds.
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), payload});
    }
    arrived_.notify_all();
    return {};
  }
  // Waits for an event about `file`: at most 120 s, so that a broken service fails instead of
  // hanging while a loaded 2-processor machine's slow vips still has room.
  std::optional<std::pair<std::string, ordered_json>> wait_for(const std::string& file) {
    // The predicate runs with the mutex held and scans everything recorded so far, so an event
    // that came before the call counts too. Without a match in time the result is empty, which is
    // why callers assert it before they dereference it.
    std::unique_lock lock(mutex_);
    std::optional<std::pair<std::string, ordered_json>> found;
    arrived_.wait_for(lock, std::chrono::seconds(120), [&] {
      // The scan does not stop at the first match: with two events for one file the later one is
      // returned. A payload without a "file" key reads as "" and matches no real name.
      for (const auto& e : events_) {
        if (e.second.value("file", "") == file) found = e;
      }
      return found.has_value();
    });
    return found;
  }
  // Waits, as wait_for does, for the `count`th event named `name`; all of them so far.
  std::vector<ordered_json> wait_for_named(std::string_view name, std::size_t count) {
    // Returns everything recorded under that name, which may be more than `count`, or fewer after
    // a timeout. A caller that takes back() therefore relies on at least one such event having
    // come.
    std::unique_lock lock(mutex_);
    std::vector<ordered_json> found;
    arrived_.wait_for(lock, std::chrono::seconds(120), [&] {
      // Each wake-up scans the whole record again, so the list starts afresh; otherwise events
      // seen at an earlier wake-up would be counted twice and end the wait too soon.
      found.clear();
      for (const auto& e : events_) {
        if (e.first == name) found.push_back(e.second);
      }
      return found.size() >= count;
    });
    return found;
  }
  // Hands out a copy made under the lock, so a test can walk through it while job threads go on
  // adding events.
  std::vector<std::pair<std::string, ordered_json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;  // guards `events_`; job threads and the test
  std::condition_variable arrived_;
  std::vector<std::pair<std::string, ordered_json>> events_;
};

fs::path vips_path() {
  return platform::find_in_path("vips").value_or("vips");
}

// Runs vips to its end, so the file is complete on return. The height stays 32 and only the width
// varies, which is enough to give a file other bytes. A failed ASSERT leaves only this helper, and
// the calling test goes on.
void make_png(const fs::path& path, int width = 64) {
  auto r = platform::run_process(
      {.program = vips_path(), .args = {"black", path.string(), std::to_string(width), "32"}});
  ASSERT_TRUE(r && r->succeeded()) << path;
}

// Writes `final_path` outside the watched folders and renames it into place, so the watcher
// sees it whole: a work name beside it would be a watched file too, which a loaded machine may
// leave there long enough to look settled.
void drop_file(const fs::path& final_path, const std::function<void(const fs::path&)>& write) {
  // The counter keeps the work names of one process apart, and the process id in the folder name
  // separates test programs that run at the same time.
  static std::atomic<int> count{0};
  const fs::path staging = fs::temp_directory_path() / ("gf-drop-" + std::to_string(::getpid()));
  fs::create_directories(staging);
  // The work name keeps the final extension because vips picks the output format from it; without
  // it the PNG helper could not write at all.
  const auto work = staging / (std::to_string(++count) + final_path.extension().string());
  write(work);
  // A rename puts the whole file in place in one step and replaces a file already there. It works
  // only within one filesystem and throws otherwise, so the temporary folder and the target have
  // to share one.
  fs::rename(work, final_path);
  std::error_code ignored;
  // remove() takes away only an empty folder, so while another drop still has its work file there
  // the call fails and the folder stays for it.
  fs::remove(staging, ignored);  // when no other drop is under way
}

void drop_png(const fs::path& final_path, int width = 64) {
  drop_file(final_path, [&](const fs::path& work) { make_png(work, width); });
}

// False covers both a program that could not be run and one that ran and reported failure; the
// per-file job treats the two alike.
bool run_vips(const fs::path& vips, std::vector<std::string> args) {
  platform::ProcessRequest request;
  request.program = vips;
  request.args = std::move(args);
  auto result = platform::run_process(request);
  return result && result->succeeded();
}

// The per-file job as the real one writes: every size variant, then the main output, with vips.
struct VipsFileJob {
  // The counters sit behind shared pointers because the job is passed and stored by value: each
  // copy adds to the same numbers, and the test reads them through the job it kept.
  std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> running = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> peak = std::make_shared<std::atomic<int>>(0);
  // Kept only so that a test can compare the address; nothing here reads through the pointer.
  std::shared_ptr<std::atomic<const vips::HelpCache*>> cache =
      std::make_shared<std::atomic<const vips::HelpCache*>>(nullptr);
  std::chrono::milliseconds extra{0};  // how much longer than its writes the job takes

  // Writes the sizes first and the main output last, stopping at the first vips run that fails. It
  // may run on several threads at once, so what it shares between calls is atomic.
  processor::JobResult operator()(const FileJobRequest& r) const {
    ++*runs;
    *cache = r.help_cache.get();
    int now = ++*running;
    // Raises the peak without losing a higher value set by another thread, since a failed exchange
    // reloads `seen`. With a peak of 1 and jobs that saw 2 and 3, if the 3 lands first the other
    // job reloads 3, finds that 2 is not above it and stops.
    for (int seen = *peak; now > seen && !peak->compare_exchange_weak(seen, now);) {
    }
    // The destructor lowers the count on each way out, the early error returns included; a count
    // that stayed up would push the peak above the real number of parallel jobs.
    struct Leave {
      std::atomic<int>& running;
      ~Leave() { --running; }
    } leave{*running};
    std::vector<std::string> bases = r.base_directories;
    // The output keeps the source's format, whatever a target in the plan says: "PNG" becomes
    // "png", and a name without an extension is written as PNG.
    auto format = r.item.ext.empty() ? std::string("png") : platform::ascii_lower(r.item.ext);
    for (const auto& size : r.settings.sizes) {
      // An absent side counts as 0, so a size with only a width of 32 gets the tag "32x0" and
      // photo.png yields photo-32x0.png.
      auto tag =
          std::to_string(size.width.value_or(0)) + "x" + std::to_string(size.height.value_or(0));
      auto out = processor::output_file_path(r.settings, r.item.name, format, tag,
                                             r.item.source_path, bases);
      fs::create_directories(out.parent_path());
      if (!run_vips(r.vips, {"thumbnail", r.item.backup_path.string(), out.string(),
                             std::to_string(*size.width)}))
        return std::unexpected(std::string("thumbnail failed"));
    }
    // Without a tag this is the main output's path. With overwrite on and the format unchanged it
    // is the source file itself, which is why both vips calls read the backup copy instead.
    auto out = processor::output_file_path(r.settings, r.item.name, format, std::nullopt,
                                           r.item.source_path, bases);
    fs::create_directories(out.parent_path());
    if (!run_vips(r.vips, {"copy", r.item.backup_path.string(), out.string()}))
      return std::unexpected(std::string("copy failed"));
    // The pause comes after the writes, so the outputs are already this old when the job reports
    // its result.
    if (extra.count() > 0) std::this_thread::sleep_for(extra);
    // Both sizes are made signed before the subtraction, because the result may be larger than the
    // source: 300 bytes in and 420 out gives -120, where unsigned values would wrap round.
    return processor::JobSuccess{
        .saved =
            static_cast<std::int64_t>(r.item.size) - static_cast<std::int64_t>(fs::file_size(out)),
        .format = format,
        .written = processor::FileDone{.output = out, .size = fs::file_size(out)}};
  }
};

config::PlanFilter text_filter(std::string name, std::string args) {
  return {std::move(name), "string", std::move(args)};
}

config::Plan plan_named(std::string name, std::vector<config::PlanGroup> groups = {}) {
  config::Plan plan;
  plan.name = std::move(name);
  plan.groups = std::move(groups);
  return plan;
}

// Each test sets folders and plans in the live settings, calls reconcile_watch_folders to make the
// watcher follow them, drops files and then judges by the events in `sink`. Absence is shown with
// a barrier file dropped later: once its event is there, earlier work is taken as done.
class WatchServiceTest : public ::testing::Test {
 protected:
  // The settings are complete before they move into AppState. Both plans start without groups, so
  // files go to `out` unless a test replaces a plan.
  void SetUp() override {
    out = scratch / "out";
    config::AppConfig settings = config::build_default_config();
    settings.default_out_dir = out.string();
    settings.plans = {plan_named("keep"), plan_named("other")};
    state = std::make_shared<AppState>(std::move(settings));
  }
  void TearDown() override {
    // Stops the loop and the notifier and waits for the running jobs.
    (void)state->watcher_handle.with([](auto& handle) { handle.reset(); });
  }

  // By default one job runs at a time, which makes events come in the order of the jobs; the
  // barrier checks that count events depend on that order. A test of parallel work passes a higher
  // number.
  std::shared_ptr<const WatchServices> services(
      FileJob job = VipsFileJob{}, std::size_t permits = 1,
      std::chrono::seconds window = std::chrono::seconds(30)) {
    auto s = std::make_shared<WatchServices>();
    // This is a bare pointer, so the sink has to outlive the watcher. TearDown ends the watcher
    // before the fixture's members are destroyed.
    s->events = sink.get();
    s->file_job = job;
    s->job_permits = permits;
    // Three short waits keep the tests quick; the last value is the window within which a recorded
    // output is still taken for the program's own.
    s->timings = {std::chrono::milliseconds(20), std::chrono::milliseconds(100),
                  std::chrono::milliseconds(100), window};
    return s;
  }

  // Returns a shared copy, null when no folder is enabled. Tests compare two of these to tell a
  // rebuilt watcher from one that was kept.
  std::shared_ptr<WatcherHandle> handle() {
    return *state->watcher_handle.with([](auto& h) { return h; });
  }
  // Changes the settings only. A running watcher keeps its old folders until the next
  // reconcile_watch_folders call.
  void set_folders(std::vector<config::WatchFolder> folders) {
    (void)state->app_config.with([&](auto& live) { live.watch_folders = std::move(folders); });
  }
  // Replaces a plan by its name and does nothing for an unknown one, so only "keep" and "other"
  // from SetUp can be changed this way.
  void set_plan(config::Plan plan) {
    (void)state->app_config.with([&](auto& live) {
      for (auto& p : live.plans) {
        if (p.name == plan.name) p = plan;
      }
    });
  }

  fs::path dir(const std::string& name) {
    auto d = scratch / name;
    fs::create_directories(d);
    return d;
  }

  // Matches the start of the file name, so "photo" counts an event for photo-32x0.png as well as
  // for photo.png. That is how a job wrongly started on an output shows up in the count.
  std::vector<std::pair<std::string, ordered_json>> events_about(const std::string& prefix) {
    std::vector<std::pair<std::string, ordered_json>> found;
    for (const auto& e : sink->events()) {
      if (e.second.value("file", "").starts_with(prefix)) found.push_back(e);
    }
    return found;
  }

  testing::DataFolder data;
  testing::ScratchDir scratch;
  fs::path out;
  std::shared_ptr<WaitingSink> sink = std::make_shared<WaitingSink>();
  // Declared last and so destroyed first, while the sink and the folders still exist.
  std::shared_ptr<AppState> state;
};

TEST_F(WatchServiceTest, NewFileIsProcessedOnceWithItsFolderPlan) {
  auto in = dir("in");
  make_png(in / "before.png");  // present before the watch: never processed
  set_folders({{true, in.string(), "keep"}});
  VipsFileJob job;
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), services(job)));

  // The subfolder is made after the watch has started, so the test also shows that folders created
  // later are covered.
  fs::create_directories(in / "sub");
  drop_png(in / "sub" / "photo.png");
  auto event = sink->wait_for("photo.png");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->first, kWatchProcessedEvent);
  EXPECT_EQ(event->second["planName"], "keep");
  EXPECT_EQ(event->second["dir"], in.string());
  // The path below the watched folder is repeated under the output folder: in/sub/photo.png
  // becomes out/sub/photo.png. The event reports the normalized form, hence the same call on the
  // expected side.
  EXPECT_EQ(event->second["output"], (normalize_watch_path(out) / "sub" / "photo.png").string());
  EXPECT_TRUE(fs::exists(out / "sub" / "photo.png"));

  // A later file is a barrier: whatever the first one caused has been handled before it.
  drop_png(in / "zz-barrier.png");
  ASSERT_TRUE(sink->wait_for("zz-barrier.png"));
  EXPECT_EQ(events_about("photo").size(), 1u);
  EXPECT_TRUE(events_about("before").empty());
  // One run for photo.png and one for the barrier; before.png, already there when the watch began,
  // adds none.
  EXPECT_EQ(*job.runs, 2);
  // The jobs ask vips for help texts through the queue's cache.
  EXPECT_EQ(job.cache->load(), state->conversion_queue.shared_map.get());
}

TEST_F(WatchServiceTest, BurstGivesOneJobPerFileUnderTheBound) {
  auto in = dir("in");
  set_folders({{true, in.string(), "keep"}});
  VipsFileJob job;
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), services(job, 2)));
  for (int i = 0; i < 6; ++i) {
    auto p = in / ("b" + std::to_string(i) + ".png");
    // Whole at once, so a loaded machine's slow vips write never looks settled half-way.
    drop_png(p);
    // Opening for append and closing again makes the system report a closed writer although the
    // bytes are the same, which must not add a job to the one the rename caused.
    std::ofstream(p, std::ios::app) << "";  // a second change of the same file
  }
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(sink->wait_for("b" + std::to_string(i) + ".png"));
  drop_png(in / "zz-barrier.png");
  ASSERT_TRUE(sink->wait_for("zz-barrier.png"));
  // The prefix "b" matches b0.png to b5.png but not zz-barrier.png, so six events mean one for
  // each file.
  EXPECT_EQ(events_about("b").size(), 6u);
  // The check is an upper limit only: how many jobs really overlap depends on the machine, and a
  // run that never reaches 2 is no failure.
  EXPECT_LE(*job.peak, 2);
}

TEST_F(WatchServiceTest, ANotificationThatChangedNothingStartsNoSecondJob) {
  auto in = dir("in");
  set_folders({{true, in.string(), "keep"}});
  VipsFileJob job;
  // One job at a time, so a second job of the file would come before the barrier's.
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), services(job, 1)));
  const auto p = in / "c.png";
  drop_png(p);
  ASSERT_TRUE(sink->wait_for("c.png"));
  std::ofstream(p, std::ios::app) << "";  // opened and closed for writing, nothing written
  drop_png(in / "zz-barrier.png");
  ASSERT_TRUE(sink->wait_for("zz-barrier.png"));
  EXPECT_EQ(events_about("c").size(), 1u);
  // A real change is a new job.
  drop_png(p, 24);
  // The second barrier needs a new name. wait_for also looks at past events, so waiting for
  // zz-barrier.png again would return at once and prove nothing.
  drop_png(in / "zz-barrier2.png");
  ASSERT_TRUE(sink->wait_for("zz-barrier2.png"));
  EXPECT_EQ(events_about("c").size(), 2u);
}

TEST_F(WatchServiceTest, OverwriteWithSizesGivesOneSetOfOutputs) {
  auto in = dir("in");
  // With overwrite on, the outputs land in the watched folder itself. If one were taken for a new
  // file, photo-32x0.png would get sizes of its own, such as photo-32x0-16x0.png, and the listing
  // below would show them.
  set_plan(plan_named(
      "keep", {{true, "save-as", {{"overwritetarget", "bool", "1"}}},
               {true, "generate-size", {{"sizes", "json", R"([{"width":32},{"width":16}])"}}}}));
  set_folders({{true, in.string(), "keep"}});
  VipsFileJob job;
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), services(job)));
  drop_png(in / "photo.png");
  ASSERT_TRUE(sink->wait_for("photo.png"));
  drop_png(in / "zz-barrier.png");
  ASSERT_TRUE(sink->wait_for("zz-barrier.png"));
  EXPECT_EQ(events_about("photo").size(), 1u);
  EXPECT_EQ(*job.runs, 2);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(in)) names.push_back(e.path().filename().string());
  // Directory order is unspecified, so the names are sorted before they are compared. A hyphen
  // sorts before a dot, which puts photo-16x0.png ahead of photo.png.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"photo-16x0.png", "photo-32x0.png", "photo.png",
                                             "zz-barrier-16x0.png", "zz-barrier-32x0.png",
                                             "zz-barrier.png"}));
}

TEST_F(WatchServiceTest, RealPerFileJobWithOverwriteAndSizesDoesNotCascade) {
  auto in = dir("in");
  set_plan(plan_named(
      "keep", {{true, "save-as", {{"overwritetarget", "bool", "1"}}},
               {true, "convert-format", {text_filter("target", "webp")}},
               {true, "generate-size", {{"sizes", "json", R"([{"width":32},{"width":16}])"}}}}));
  set_folders({{true, in.string(), "keep"}});
  // services() returns a pointer to const, so the test copies the object before changing it. With
  // a null file_job the watcher runs its own per-file job in place of the counting one.
  auto real = std::make_shared<WatchServices>(*services());
  real->file_job = nullptr;
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), real));
  drop_png(in / "photo.png");
  auto event = sink->wait_for("photo.png");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->first, kWatchProcessedEvent) << event->second.dump();
  drop_png(in / "zz-barrier.png");
  ASSERT_TRUE(sink->wait_for("zz-barrier.png"));
  // The streamed lambda runs only when the comparison fails, and then lists every recorded event,
  // so that the extra job can be traced to its file.
  EXPECT_EQ(events_about("photo").size(), 1u) << [&] {
    std::string all;
    for (const auto& e : sink->events()) all += e.second.dump() + "\n";
    return all;
  }();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(in)) names.push_back(e.path().filename().string());
  std::ranges::sort(names);
  // Each of the two sources stays and gains a WebP and two sizes: 2 x 4 = 8 names. Overwriting
  // with another format leaves the PNG in place.
  EXPECT_EQ(names,
            (std::vector<std::string>{"photo-16x0.webp", "photo-32x0.webp", "photo.png",
                                      "photo.webp", "zz-barrier-16x0.webp", "zz-barrier-32x0.webp",
                                      "zz-barrier.png", "zz-barrier.webp"}));
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// Reduces the stored statistics to format and count, so that a test can compare the whole map: a
// format that should not have been counted fails the check as much as a wrong number does.
std::map<std::string, std::int64_t> format_counts() {
  std::map<std::string, std::int64_t> counts;
  for (const auto& [format, stat] : stat::load_stats().by_format) counts[format] = stat.count;
  return counts;
}

// With conversion off the job copies the source and writes its sizes in the source's format,
// whatever the target says: those are the outputs the folder ignores, and a file of the target's
// format that the user then puts there is a new file.
TEST_F(WatchServiceTest, RealPerFileJobWithConversionOffKnowsItsOutputsByTheirFormat) {
  auto in = dir("in");
  set_plan(plan_named(
      "keep", {{true, "save-as", {{"overwritetarget", "bool", "1"}}},
               {true, "convert-format", {text_filter("target", "webp"), {"enable", "bool", "0"}}},
               {true, "generate-size", {{"sizes", "json", R"([{"width":32},{"width":16}])"}}}}));
  set_folders({{true, in.string(), "keep"}});
  auto real = std::make_shared<WatchServices>(*services());
  real->file_job = nullptr;
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), real));
  drop_png(in / "photo.png");
  auto event = sink->wait_for("photo.png");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->first, kWatchProcessedEvent) << event->second.dump();
  // Read as soon as the event is there, so this also relies on the job's statistics being stored
  // before the event is sent. The two sizes do not count; only the main output does.
  EXPECT_EQ(format_counts(), (std::map<std::string, std::int64_t>{{"png", 1}}));
  drop_png(in / "photo.webp");
  event = sink->wait_for("photo.webp");
  ASSERT_TRUE(event) << "a new file named like the target's output was ignored";
  EXPECT_EQ(event->first, kWatchProcessedEvent) << event->second.dump();
  drop_png(in / "zz-barrier.png");
  ASSERT_TRUE(sink->wait_for("zz-barrier.png"));
  // Both photo.png and photo.webp start with the prefix, so two events are one job for each of the
  // two sources.
  EXPECT_EQ(events_about("photo").size(), 2u);
  // Three sources with two sizes each make nine names. photo.webp has WebP sizes because that is
  // its own format, not because the plan names that target.
  EXPECT_EQ(names_in(in), (std::vector<std::string>{
                              "photo-16x0.png", "photo-16x0.webp", "photo-32x0.png",
                              "photo-32x0.webp", "photo.png", "photo.webp", "zz-barrier-16x0.png",
                              "zz-barrier-32x0.png", "zz-barrier.png"}));
  EXPECT_EQ(format_counts(), (std::map<std::string, std::int64_t>{{"png", 2}, {"webp", 1}}));
}

// A cut-out JPEG is written as PNG beside its source: the folder knows that PNG as the job's.
TEST_F(WatchServiceTest, RealCutoutJobKnowsItsPngAsItsOwn) {
  testing::install_infer(data.data());
  auto in = dir("in");
  set_plan(plan_named("keep", {{true, "save-as", {{"overwritetarget", "bool", "1"}}},
                               {true, "cutout", {{"enable", "bool", "1"}}}}));
  set_folders({{true, in.string(), "keep"}});
  auto real = std::make_shared<WatchServices>(*services());
  real->file_job = nullptr;
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), real));
  drop_png(in / "photo.jpg");
  auto event = sink->wait_for("photo.jpg");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->first, kWatchProcessedEvent) << event->second.dump();
  // The source is photo.jpg but the event names photo.png. That new file lies in the watched
  // folder, and taking it for a dropped one would give a second event with the prefix "photo".
  EXPECT_EQ(event->second["output"], (normalize_watch_path(in) / "photo.png").string());
  drop_png(in / "zz-barrier.png");
  ASSERT_TRUE(sink->wait_for("zz-barrier.png"));
  EXPECT_EQ(events_about("photo").size(), 1u);
  EXPECT_EQ(names_in(in), (std::vector<std::string>{"photo.jpg", "photo.png", "zz-barrier.png"}));
  // Counts go by the format written: the cut-out of photo.jpg and the barrier are both PNG, so
  // there is no entry for JPEG.
  EXPECT_EQ(format_counts(), (std::map<std::string, std::int64_t>{{"png", 2}}));
}

TEST_F(WatchServiceTest, RealJobsCountTheirFilesInTheStatisticsAndDropTheirBackupCopies) {
  auto in = dir("in");
  testing::ScopedEnv env;
  // Sends temporary files to a folder of this test's own, before any job starts, so that the
  // listing at the end cannot pick up files left by other programs.
  env.set("TMPDIR", dir("tmp").string());
  set_folders({{true, in.string(), "keep"}});
  auto real = std::make_shared<WatchServices>(*services());
  real->file_job = nullptr;
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), real));
  drop_png(in / "photo.png");
  ASSERT_TRUE(sink->wait_for("photo.png"));
  // Not a picture at all: the job fails.
  drop_file(in / "broken.png",
            [](const fs::path& work) { std::ofstream(work) << "no picture here"; });
  auto failed = sink->wait_for("broken.png");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->first, kWatchErrorEvent);
  // The file written is told as a batch's is; the failure by the watch's event alone.
  std::vector<ordered_json> ends;
  // The sink holds the events of both jobs. One completion event in total means that the failed
  // file sent none, and the loop also shows that no "notify" event went out.
  for (const auto& [name, payload] : sink->events()) {
    EXPECT_NE(name, "notify") << payload.dump();
    if (name == "conversion:complete") ends.push_back(payload);
  }
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0]["path"], (out / "photo.png").string());
  EXPECT_EQ(ends[0]["size"], fs::file_size(out / "photo.png"));
  EXPECT_FALSE(ends[0].contains("error"));
  const auto totals = stat::load_stats();
  EXPECT_EQ(totals.image_count, 1);
  EXPECT_EQ(totals.fail_count, 1);
  std::error_code absent;
  // If the folder does not exist, the error code keeps the iterator from throwing and the loop
  // body never runs, which is as good as an empty folder. The check comes right after the last
  // event, so a job has to drop its copy before it reports.
  for (const auto& e : fs::directory_iterator(work::app_temp_dir(), absent))
    ADD_FAILURE() << "left behind: " << e.path();
}

TEST_F(WatchServiceTest, AFailedRevertKeepsTheBackupCopyAndOtherFailuresDropTheirs) {
  auto in = dir("in");
  testing::ScopedEnv env;
  env.set("TMPDIR", dir("tmp").string());
  set_folders({{true, in.string(), "keep"}});
  // With overwrite on, a failed revert may leave the result in the source's place.
  FileJob job = [](const FileJobRequest& r) -> processor::JobResult {
    // The item's name comes without its extension, so this matches reverted.png. Only this branch
    // carries the revert_failed code; the other failure is plain text.
    if (r.item.name == "reverted")
      return std::unexpected(processor::JobError(processor::JobErrorCode::revert_failed,
                                                 "revert to original bytes failed: full"));
    return std::unexpected(std::string("vips failed"));
  };
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), services(job)));
  drop_png(in / "reverted.png");
  auto kept = sink->wait_for("reverted.png");
  ASSERT_TRUE(kept);
  // The job's error text reaches the event unchanged.
  EXPECT_EQ(kept->second["error"], "revert to original bytes failed: full");
  drop_png(in / "failed.png");
  ASSERT_TRUE(sink->wait_for("failed.png"));
  std::vector<std::string> left;
  std::error_code absent;
  for (const auto& e : fs::directory_iterator(work::app_temp_dir(), absent))
    left.push_back(e.path().string());
  ASSERT_EQ(left.size(), 1u);
  // The one copy left must hold the bytes of the source. After a failed revert it may be the last
  // place where they exist.
  EXPECT_EQ(testing::read_bytes(left[0]), testing::read_bytes(in / "reverted.png"));
}

// Files the watcher converted once, then overwritten in place by a batch of the window's queue:
// what the batch writes is the program's own, never a new file of the folder's, however long
// after the watcher's own jobs it comes.
TEST_F(WatchServiceTest, AnOverwriteBatchInAWatchedFolderStartsNoWatchedJob) {
  auto in = dir("in");
  set_folders({{true, in.string(), "keep"}});
  auto real = std::make_shared<WatchServices>(*services());
  real->file_job = nullptr;
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), real));
  const int count = 8;
  const auto name = [](int i) { return "p" + std::to_string(i) + ".png"; };
  for (int i = 0; i < count; ++i) {
    // Stored uncompressed, so that the batch's result is smaller and replaces the file.
    drop_file(in / name(i), [&](const fs::path& work) {
      // The bracketed suffix is vips's way of passing a save option inside the file name;
      // drop_file then renames the result, so the brackets never show in the watched folder. A
      // failed ASSERT in here leaves only the lambda.
      ASSERT_TRUE(run_vips(vips_path(), {"black", work.string() + "[compression=0]", "96", "64"}));
    });
  }
  // All the watcher's jobs have to be done before the batch starts, so that each file has exactly
  // one event by then and any later one can only come from the batch's writes.
  for (int i = 0; i < count; ++i) {
    auto event = sink->wait_for(name(i));
    ASSERT_TRUE(event) << name(i);
    ASSERT_EQ(event->first, kWatchProcessedEvent) << event->second.dump();
  }

  // The batch works on its own copy of the settings. Overwriting and the empty plan list therefore
  // apply to it alone, and the watcher keeps sending its outputs to `out`.
  config::AppConfig batch_settings = *state->app_config.with([](auto& s) { return s; });
  batch_settings.overwrite_target = true;
  batch_settings.plans.clear();
  Guarded<config::AppConfig> batch_live(batch_settings);
  processor::ConversionQueue queue;
  std::map<std::string, std::string> before;
  for (int i = 0; i < count; ++i) {
    const auto path = in / name(i);
    // The bytes are read before the batch runs, since afterwards the original content is gone from
    // this path.
    before[name(i)] = testing::read_bytes(path);
    ASSERT_TRUE(commands::enqueue_file(queue, {.id = "id-" + std::to_string(i),
                                               .name = "p" + std::to_string(i),
                                               .ext = "PNG",
                                               .preview = path.string()}));
  }
  // A separate sink keeps the batch's events out of the one whose events are counted per file
  // below.
  WaitingSink batch_events;
  auto batch = commands::convert_all(
      {.events = batch_events, .app_config = batch_live, .queue = queue, .vips_locations = {}},
      {in.string()});
  ASSERT_TRUE(batch) << batch.error();
  for (int i = 0; i < count; ++i) {
    const auto path = in / name(i);
    // Shows that the batch really rewrote each file. Had it written nothing, the watcher would
    // have had nothing to ignore and the count below would pass without meaning.
    EXPECT_NE(testing::read_bytes(path), before[name(i)]) << name(i) << " was not replaced";
    EXPECT_LT(fs::file_size(path), before[name(i)].size()) << name(i);
  }

  // Whatever the batch's writes caused has been handled before the barrier's job.
  drop_png(in / "zz-barrier.png");
  ASSERT_TRUE(sink->wait_for("zz-barrier.png"));
  std::map<std::string, int> jobs;
  for (const auto& [event, payload] : sink->events()) {
    if (event == kWatchProcessedEvent || event == kWatchErrorEvent)
      ++jobs[payload.value("file", "")];
  }
  // operator[] gives 0 for a file without an event, so a lost job fails here just as a second one
  // does.
  for (int i = 0; i < count; ++i) EXPECT_EQ(jobs[name(i)], 1) << name(i);
}

TEST_F(WatchServiceTest, JobLongerThanTheWindowDoesNotProcessItsOwnResult) {
  auto in = dir("in");
  // With overwrite on, the job's result is its own source file, so a result taken for a new file
  // would start the job again and again.
  set_plan(plan_named("keep", {{true, "save-as", {{"overwritetarget", "bool", "1"}}}}));
  set_folders({{true, in.string(), "keep"}});
  // The window leaves seconds for the rewritten file's notice to settle on a loaded machine; the
  // job outlasts it all the same.
  VipsFileJob job{.extra = std::chrono::milliseconds(3300)};
  ASSERT_TRUE(
      reconcile_watch_folders(watch_state(state), services(job, 1, std::chrono::seconds(3))));
  // The write comes before the pause, so at the job's end the result is 3300 ms old against a
  // window of 3000 ms: an entry timed from the write alone would already have run out.
  drop_png(in / "slow.png");
  ASSERT_TRUE(sink->wait_for("slow.png"));
  drop_png(in / "zz-barrier.png");
  ASSERT_TRUE(sink->wait_for("zz-barrier.png"));
  EXPECT_EQ(events_about("slow").size(), 1u);
}

TEST_F(WatchServiceTest, AWriterThatPausesWithTheFileOpenGivesOneJobOfTheWholeFile) {
  auto in = dir("in");
  set_folders({{true, in.string(), "keep"}});
  VipsFileJob job;
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), services(job, 1)));
  // Made outside the watched folder, so the watcher sees only the copy that is written in two
  // parts.
  make_png(scratch / "whole.png", 256);
  std::string bytes;
  {
    std::ifstream whole(scratch / "whole.png", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(whole), {});
  }
  {
    // Two parts with a pause far longer than the quiet and settle times; the file stays open.
    std::ofstream writer(in / "slow.png", std::ios::binary);
    // The flush hands the first half to the system at once. Without it the bytes could wait in the
    // stream's buffer, and the watcher would see no half-written file during the pause.
    writer.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2)).flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // The second length is the rest, not another half, so an odd size loses nothing: 301 bytes are
    // written as 150 and 151. The stream closes at the end of the block, before the wait for the
    // event begins.
    writer.write(bytes.data() + bytes.size() / 2,
                 static_cast<std::streamsize>(bytes.size() - bytes.size() / 2));
  }
  auto event = sink->wait_for("slow.png");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->first, kWatchProcessedEvent) << event->second.dump();
  drop_png(in / "zz-barrier.png");
  ASSERT_TRUE(sink->wait_for("zz-barrier.png"));
  EXPECT_EQ(events_about("slow").size(), 1u);
  EXPECT_EQ(*job.runs, 2);
  // VipsFileJob stores no statistics, so the two images counted here, slow.png and the barrier,
  // come from the service itself.
  EXPECT_EQ(stat::load_stats().image_count, 2);
}

TEST_F(WatchServiceTest, RemovedFolderIsNoLongerWatched) {
  auto a = dir("a");
  auto b = dir("b");
  set_folders({{true, a.string(), "keep"}, {true, b.string(), "keep"}});
  auto s = services();
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), s));
  set_folders({{true, b.string(), "keep"}});
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), s));
  // The file in the removed folder is dropped first. If that folder were still watched, its job
  // would come ahead of the barrier's and its event would already be recorded.
  drop_png(a / "gone.png");
  drop_png(b / "zz-barrier.png");
  ASSERT_TRUE(sink->wait_for("zz-barrier.png"));
  EXPECT_TRUE(events_about("gone").empty());
}

TEST_F(WatchServiceTest, MissingPlanIsReportedWithoutStatistics) {
  auto in = dir("in");
  set_folders({{true, in.string(), "deleted plan"}});
  VipsFileJob job;
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), services(job)));
  drop_png(in / "x.png");
  auto event = sink->wait_for("x.png");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->first, kWatchErrorEvent);
  // The whole payload is compared, so an added key, such as the plan name of a successful job,
  // would fail. ordered_json also compares the order of its keys.
  EXPECT_EQ(event->second, (ordered_json{{"file", "x.png"},
                                         {"dir", in.string()},
                                         {"error", "plan 'deleted plan' not found"}}));
  EXPECT_EQ(*job.runs, 0);
  // A missing plan is an error of the settings and not of an image: not even an empty statistics
  // file may appear.
  EXPECT_FALSE(fs::exists(data.data() / "stats.json"));
}

WatchStatusEntry watching(const fs::path& dir, std::string plan) {
  return {dir.string(), std::move(plan), std::string(kWatchWatching), ""};
}
// The reason is the system's text for error 2 with its number; the log line for a folder that goes
// away ends in the same words.
WatchStatusEntry missing_entry(const fs::path& dir, std::string plan) {
  return {dir.string(), std::move(plan), std::string(kWatchDirMissing),
          "No such file or directory (os error 2)"};
}

TEST_F(WatchServiceTest, ReconcileFollowsTheEnabledFolderSet) {
  auto a = dir("a");
  auto missing = scratch / "missing";
  auto s = services();
  testing::LogCapture logs;
  // Five rows become three: the blank and the disabled one are dropped, while the folder listed
  // twice keeps a row for each plan. It is watched once, as the log's count of 1 shows.
  set_folders({{true, a.string(), "keep"},
               {true, "   ", "keep"},
               {false, (scratch / "off").string(), "keep"},
               {true, missing.string(), "keep"},
               {true, a.string(), "other"}});
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), s));
  // Each enabled folder says whether it is watched; the missing one does not pass for watched.
  auto status = watch_status(state->watcher_handle);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status,
            (std::vector<WatchStatusEntry>{watching(a, "keep"), missing_entry(missing, "keep"),
                                           watching(a, "other")}));
  EXPECT_TRUE(
      logs.contains(kLogTarget, spdlog::level::info, "watching 1 folder(s): " + a.string()));
  auto warns = logs.messages(kLogTarget, spdlog::level::warn);
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_TRUE(warns[0].starts_with("watch " + missing.string() + " failed: ")) << warns[0];
  // The folder that exists is served all the same.
  drop_png(a / "beside-missing.png");
  ASSERT_TRUE(sink->wait_for("beside-missing.png"));

  // A folder that could not be watched makes the next request rebuild.
  auto before = handle();
  fs::create_directories(missing);
  set_folders({{true, a.string(), "other"}, {true, missing.string(), "keep"}});
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), s));
  auto rebuilt = handle();
  EXPECT_NE(before, rebuilt);
  EXPECT_TRUE(
      logs.contains(kLogTarget, spdlog::level::info, "watch folders changed, rebuilding watcher"));
  // Only the folder texts count: a changed plan keeps the running watcher and its status.
  set_folders({{true, missing.string(), "keep"}, {true, a.string(), "keep"}});
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), s));
  EXPECT_EQ(rebuilt, handle());
  // The status still shows the rows as they were at the last rebuild: `a` first and with "other",
  // although the settings now list it second and with "keep".
  EXPECT_EQ(*watch_status(state->watcher_handle),
            (std::vector<WatchStatusEntry>{watching(a, "other"), watching(missing, "keep")}));

  set_folders({});
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), s));
  // With no folder left the status is an empty list, not an error.
  EXPECT_TRUE(watch_status(state->watcher_handle)->empty());
}

// A folder removed while watched (a disk pulled) says so on its row, the others go on, and the
// next request watches it again once it is back.
TEST_F(WatchServiceTest, AFolderThatGoesWhileWatchedSaysSoUntilItIsBack) {
  auto a = dir("a");
  auto disk = dir("disk");
  auto s = services();
  testing::LogCapture logs;
  set_folders({{true, disk.string(), "keep"}, {true, a.string(), "other"}});
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), s));
  ASSERT_EQ(*watch_status(state->watcher_handle),
            (std::vector<WatchStatusEntry>{watching(disk, "keep"), watching(a, "other")}));

  fs::remove_all(disk);
  // The removal is noticed on another thread, so the test waits for the log line. The status is
  // read straight after it and so has to be updated before the line is written.
  ASSERT_TRUE(
      logs.wait_for(kLogTarget, spdlog::level::warn,
                    "watch " + disk.string() + " ended: No such file or directory (os error 2)"));
  EXPECT_EQ(*watch_status(state->watcher_handle),
            (std::vector<WatchStatusEntry>{missing_entry(disk, "keep"), watching(a, "other")}));
  drop_png(a / "still-watched.png");
  ASSERT_TRUE(sink->wait_for("still-watched.png"));

  fs::create_directories(disk);
  // The settings have not changed since the first request; what makes this one rebuild is that a
  // folder in them is not being watched.
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), s));
  EXPECT_EQ(*watch_status(state->watcher_handle),
            (std::vector<WatchStatusEntry>{watching(disk, "keep"), watching(a, "other")}));
  drop_png(disk / "back.png");
  ASSERT_TRUE(sink->wait_for("back.png"));
}

// The page hears of each change of a folder's state: the first rebuild, a folder that goes,
// and, as a batch starts, a missing folder that is back and watched again. A batch's start
// rebuilds nothing while no missing folder is back; a folder refused for another reason waits
// for a settings save.
TEST_F(WatchServiceTest, AFolderThatIsBackIsWatchedAgainAsABatchStartsAndEachChangeIsTold) {
  auto a = dir("a");
  auto disk = dir("disk");
  auto file = scratch / "a-file.png";
  // A regular file given as a watch folder exists but can't be watched, so it is refused with a
  // reason other than a missing folder.
  make_png(file);
  auto s = services();
  testing::LogCapture logs;
  set_folders(
      {{true, disk.string(), "keep"}, {true, a.string(), "other"}, {true, file.string(), "keep"}});
  const auto told = [](const fs::path& dir, std::string_view state, std::string reason = "") {
    return ordered_json{{"dir", dir.string()}, {"state", state}, {"reason", std::move(reason)}};
  };
  const auto refused = told(file, kWatchFailed, "Not a directory (os error 20)");
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), s));
  // The three events are expected in the order of the paths, a, a-file.png, disk, and not in the
  // order of the settings, where disk comes first.
  EXPECT_EQ(
      sink->wait_for_named(kWatchStateEvent.name(), 3),
      (std::vector<ordered_json>{told(a, kWatchWatching), refused, told(disk, kWatchWatching)}));

  const auto first = handle();
  // Nothing is missing yet, and the refused file does not count as a folder that has come back, so
  // the running handle has to stay.
  ASSERT_TRUE(rewatch_returned_folders(watch_state(state), s));
  EXPECT_EQ(handle(), first);

  fs::remove_all(disk);
  const auto gone = told(disk, kWatchDirMissing, "No such file or directory (os error 2)");
  EXPECT_EQ(sink->wait_for_named(kWatchStateEvent.name(), 4).back(), gone);
  // The folder is still gone, so a rebuild would gain nothing and the handle stays the same.
  ASSERT_TRUE(rewatch_returned_folders(watch_state(state), s));
  EXPECT_EQ(handle(), first);

  fs::create_directories(disk);
  ASSERT_TRUE(rewatch_returned_folders(watch_state(state), s));
  EXPECT_NE(handle(), first);
  EXPECT_EQ(*watch_status(state->watcher_handle),
            (std::vector<WatchStatusEntry>{watching(disk, "keep"),
                                           watching(a, "other"),
                                           {file.string(), "keep", std::string(kWatchFailed),
                                            "Not a directory (os error 20)"}}));
  // Only the folder whose state changed is told.
  auto all = sink->wait_for_named(kWatchStateEvent.name(), 5);
  // Three events from the first rebuild, one for the removal and one for the return make five. A
  // rebuild that announced unchanged folders again would raise the number.
  EXPECT_EQ(all.size(), 5u);
  EXPECT_EQ(all.back(), told(disk, kWatchWatching));
  drop_png(disk / "back.png");
  ASSERT_TRUE(sink->wait_for("back.png"));
}

// Folders none of which can be watched are no failure of the request: no watcher runs, each
// folder keeps its reason, and every later request tries again.
TEST_F(WatchServiceTest, FoldersThatCannotBeWatchedKeepTheirReasons) {
  auto gone = scratch / "gone";
  auto file = scratch / "a-file.png";
  make_png(file);
  auto s = services();
  testing::LogCapture logs;
  set_folders({{true, gone.string(), "keep"}, {true, file.string(), "other"}});
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), s));
  EXPECT_EQ(*watch_status(state->watcher_handle),
            (std::vector<WatchStatusEntry>{missing_entry(gone, "keep"),
                                           {file.string(), "other", std::string(kWatchFailed),
                                            "Not a directory (os error 20)"}}));
  // A handle without a watcher is a state of its own: it carries the reasons of the folders while
  // nothing runs. A null handle means that no folder is enabled.
  ASSERT_TRUE(handle());
  EXPECT_FALSE(handle()->watcher);
  EXPECT_TRUE(logs.contains(kLogTarget, spdlog::level::warn, "no watch folder could be watched"));

  // The same folders fail again and the request still succeeds, with the reason in place.
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), s));
  EXPECT_EQ(watch_status(state->watcher_handle)->front(), missing_entry(gone, "keep"));
  fs::create_directories(gone);
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), s));
  // Only the first row is checked; the second folder is still a regular file and plays no part in
  // the recovery.
  EXPECT_EQ(watch_status(state->watcher_handle)->front(), watching(gone, "keep"));
  drop_png(gone / "back.png");
  ASSERT_TRUE(sink->wait_for("back.png"));

  // Turned off, they leave no state behind.
  set_folders({{false, gone.string(), "keep"}});
  ASSERT_TRUE(reconcile_watch_folders(watch_state(state), s));
  EXPECT_FALSE(handle());
}

TEST_F(WatchServiceTest, ResolutionPicksTheFolderAndSkipsOutputs) {
  auto in = dir("in");
  auto raw = dir("in/raw");
  auto plan_out = dir("in/plan-out");
  dir("out");
  // "inx" begins with the text of "in" without lying inside it, so a plain comparison of strings
  // would wrongly find a folder for its file.
  auto unrelated = dir("inx");
  set_plan(plan_named("other", {{true, "save-as", {text_filter("outDir", plan_out.string())}}}));
  RecentOutputs recent;
  struct Case {
    std::vector<config::WatchFolder> folders;
    fs::path file;
    std::optional<std::string> plan;  // none: skipped
  };
  // The first two rows differ only in the order of the folders: the deepest one wins either way.
  // The last three are files inside an output folder, either the one the plan names or the default
  // one, and are skipped even though they lie in a watched folder.
  const std::vector<Case> cases = {
      {{{true, raw.string(), "other"}, {true, in.string(), "keep"}}, raw / "x.png", "other"},
      {{{true, in.string(), "keep"}, {true, raw.string(), "other"}}, raw / "x.png", "other"},
      {{{true, in.string(), "keep"}, {true, raw.string(), "other"}}, in / "x.png", "keep"},
      {{{true, in.string(), "keep"}}, unrelated / "x.png", std::nullopt},
      {{{false, in.string(), "keep"}}, in / "x.png", std::nullopt},
      {{{true, in.string(), "other"}}, plan_out / "x.png", std::nullopt},
      {{{true, out.string(), "keep"}}, out / "x.png", std::nullopt},
      {{{true, (out / "deeper").string(), "keep"}}, out / "deeper" / "x.png", std::nullopt},
  };
  for (const auto& c : cases) {
    set_folders(c.folders);
    // Resolution is called directly, with no watcher running. The x.png files are never created,
    // so the answer comes from the paths and settings alone.
    auto job = resolve_watch_job(state->app_config, c.file, recent, std::chrono::seconds(30));
    ASSERT_EQ(job.has_value(), c.plan.has_value()) << c.file;
    if (job) {
      EXPECT_EQ(job->folder.plan_name, *c.plan) << c.file;
    }
  }

  set_folders({{true, in.string(), "keep"}});
  (void)recent.with(
      [&](RecentOutputMap& m) { m[normalize_watch_path(in / "mine.png")] = Clock::now(); });
  // The entry was made a moment ago, well within the 30 s, so the file passes for the program's
  // own output. The key has to be the normalized path, since that is how the map is searched.
  EXPECT_FALSE(
      resolve_watch_job(state->app_config, in / "mine.png", recent, std::chrono::seconds(30)));
  (void)recent.with([&](RecentOutputMap& m) {
    // An entry 31 s old lies outside the window of 30 s and no longer shields the file, so the
    // same path now gets a job.
    m[normalize_watch_path(in / "mine.png")] = Clock::now() - std::chrono::seconds(31);
  });
  EXPECT_TRUE(
      resolve_watch_job(state->app_config, in / "mine.png", recent, std::chrono::seconds(30)));
}

TEST(WatchEventFilter, KeepsCreatedAndChangedFilesOfWatchedKinds) {
  using K = platform::FsChangeKind;
  PathChannel channel;
  // One change can carry several paths, and each is judged by itself: TIFF passes in capitals,
  // while tif and a name without an extension are dropped.
  on_watch_event(channel, platform::FsChange{K::create, {"/w/a.TIFF", "/w/b.tif", "/w/c"}});
  on_watch_event(channel, platform::FsChange{K::modify, {"/w/d.heic"}});
  on_watch_event(channel, platform::FsChange{K::any, {"/w/e.pdf"}});
  on_watch_event(channel, platform::FsChange{K::remove, {"/w/f.png"}});
  on_watch_event(channel, platform::FsChange{K::access, {"/w/g.png"}});
  // The two notes for one file stay separate and in order, because a write means that the file may
  // still be open and only the close says that the writer is done.
  on_watch_event(channel, platform::FsChange{K::written, {"/w/h.png"}});
  on_watch_event(channel, platform::FsChange{K::closed, {"/w/h.png"}});
  // An error from the watcher adds no path to the channel.
  on_watch_event(channel, std::unexpected(std::string("queue lost")));
  std::vector<std::pair<fs::path, PathNote>> got;
  fs::path p;
  PathNote note{};
  // The deadline is the present moment, so an empty channel ends the loop at once instead of
  // waiting for more.
  while (channel.receive(p, Clock::now(), {}, &note) == PathChannel::Received::path)
    got.emplace_back(p, note);
  using N = PathNote;
  EXPECT_EQ(got, (std::vector<std::pair<fs::path, PathNote>>{{"/w/a.TIFF", N::changed},
                                                             {"/w/d.heic", N::changed},
                                                             {"/w/e.pdf", N::changed},
                                                             {"/w/h.png", N::written},
                                                             {"/w/h.png", N::closed}}));
  channel.close();
  // A closed channel refuses new paths and tells the sender so through the return value.
  EXPECT_FALSE(channel.send("/w/late.png"));
}

}  // namespace
}  // namespace glimmerfold::infra::watcher
