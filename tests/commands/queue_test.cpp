/*
 * Runs the queue commands on real files: a source is copied into a private temporary folder, its
 * bytes decide the format, and an item pointing at the copy joins the queue. Removing an item
 * deletes its copy too, and cancelling signals the stop token of the running batch. Tests that
 * queue files create a TempEnv first, because the work folder is placed under TMPDIR. The last two
 * tests cover the decoding of one queue input and the recognition of formats from the head of a
 * file.
 */
#include "commands/queue.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "infra/config/format_table.hpp"
#include "infra/work/temp_dir.hpp"
#include "platform/process.hpp"
#include "support/data_folder.hpp"
#include "support/odd_files.hpp"
#include "support/scoped_env.hpp"
#include "support/scratch_dir.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold::commands {
namespace {
namespace fs = std::filesystem;
using infra::processor::ConversionQueue;
using infra::processor::EnqueueFileInput;

// Points the system temporary folder at a scratch folder for one test.
class TempEnv {
 public:
  TempEnv() { env_.set("TMPDIR", scratch_.path().string()); }
  const testing::ScratchDir& scratch() const { return scratch_; }

 private:
  // Declared before env_, so it is built first and destroyed last: the folder TMPDIR names exists
  // for as long as env_ does.
  testing::ScratchDir scratch_;
  testing::ScopedEnv env_;
};

// A copy of the queued items, taken under the queue's lock.
std::vector<infra::work::QueueItem> items(ConversionQueue& queue) {
  // The plain `auto` return type drops the reference, so the vector itself is copied out and no
  // reference to it is used after the lock is released.
  return queue.items.with([](auto& v) { return v; }).value();
}

// The extension sent is PNG whatever the file is, and two calls without an id give the same id.
EnqueueFileInput input_for(const fs::path& file, std::string id = "row-1") {
  return {
      .id = std::move(id), .name = file.stem().string(), .ext = "PNG", .preview = file.string()};
}

TEST(EnqueueFile, QueuesPrivateFreshCopiesWithoutDuplicateCheck) {
  TempEnv env;
  const fs::path src = env.scratch().write("in/photo.png", "0123456789");
  // An old source time must not make the copy look stale to the sweep.
  fs::last_write_time(src, fs::file_time_type::clock::now() - std::chrono::hours(72));

  ConversionQueue queue;
  ASSERT_TRUE(enqueue_file(queue, input_for(src)));
  // The same id and source again: both are accepted, and the differing backup paths show that the
  // items do not share a copy.
  ASSERT_TRUE(enqueue_file(queue, input_for(src)));
  ASSERT_EQ(items(queue).size(), 2u);
  EXPECT_NE(items(queue)[0].backup_path, items(queue)[1].backup_path);

  const auto item = items(queue)[0];
  EXPECT_EQ(item.size, 10u);
  EXPECT_EQ(item.source_path, src);
  EXPECT_EQ(item.backup_path.parent_path(), infra::work::app_temp_dir());
  // The random part has the shape of a version 4 UUID: the third group starts with 4 and the
  // fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      item.backup_path.filename().string(),
      // Bytes of no format: no extension, whatever was sent.
      std::regex(
          R"(glimmerfold\.[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})")));
  EXPECT_EQ(fs::file_size(item.backup_path), 10u);
  // The source is dated 72 hours back, so a copy that inherited its time would miss this
  // five-minute bound.
  EXPECT_GT(fs::last_write_time(item.backup_path),
            fs::file_time_type::clock::now() - std::chrono::minutes(5));

  // Mode 0700 gives group and others no access, and the folder must belong to the effective user.
  struct stat st {};
  ASSERT_EQ(::stat(item.backup_path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST(EnqueueFile, RefusesNamesThatLeaveTheFolderAndMissingSources) {
  TempEnv env;
  const fs::path src = env.scratch().write("in/a.png", "x");
  struct Case {
    std::string name, ext, preview, error;
  };
  const std::string missing = (env.scratch().path() / "gone.png").string();
  // In the first five cases the source exists, so the name or extension alone causes the refusal;
  // the last has a valid name and a source that is gone. The NUL case passes length 3 because a
  // plain literal would end at "a", and the message shows the byte as \x00.
  const std::vector<Case> cases = {
      {"../evil", "PNG", src,
       R"(invalid file name "../evil": it must not contain '/' or NUL, nor be "." or "..")"},
      {"..", "PNG", src,
       R"(invalid file name "..": it must not contain '/' or NUL, nor be "." or "..")"},
      {"a", ".", src,
       R"(invalid file extension ".": it must not contain '/' or NUL, nor be "." or "..")"},
      {"a", "P/NG", src,
       R"(invalid file extension "P/NG": it must not contain '/' or NUL, nor be "." or "..")"},
      {std::string("a\0b", 3), "PNG", src,
       R"(invalid file name "a\x00b": it must not contain '/' or NUL, nor be "." or "..")"},
      {"a", "PNG", missing, "read " + missing + " failed: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    // A new queue for each case, so an empty one proves that this refusal left no item behind.
    ConversionQueue queue;
    auto got = enqueue_file(queue, {"id", c.name, c.ext, c.preview});
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.error);
    EXPECT_TRUE(items(queue).empty());
  }
  // A backslash is an ordinary file-name character here.
  ConversionQueue queue;
  EXPECT_TRUE(enqueue_file(queue, {"id", "a\\b", "PNG", src}));
}

// A FIFO or a link to a device named like a photo is refused at once (nothing waits on it, and
// nothing is copied); a link to a photo is the photo, and the item says which file was read.
TEST(EnqueueFile, TakesRegularFilesOnlyAndKnowsWhichFileItCopied) {
  TempEnv env;
  const auto odd = testing::make_odd_files(env.scratch() / "drop");
  // The link itself is no FIFO, so refusing it means the check follows links. The error still
  // names the path that was sent, not the target.
  fs::create_symlink(odd.fifo, env.scratch() / "drop" / "to-pipe.jpg");
  for (const fs::path& source : {odd.fifo, odd.zero, env.scratch() / "drop" / "to-pipe.jpg"}) {
    SCOPED_TRACE(source.string());
    ConversionQueue queue;
    const auto got = enqueue_file(queue, input_for(source));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "read " + source.string() + " failed: not a regular file");
    EXPECT_TRUE(items(queue).empty());
    // Refusal comes before any work folder is created, so a rejected source leaves no trace on
    // disk.
    EXPECT_FALSE(fs::exists(infra::work::app_temp_dir()));
  }

  const fs::path photo = env.scratch().write("in/photo.png", "0123456789");
  fs::create_symlink(photo, env.scratch() / "drop" / "link.png");
  ConversionQueue queue;
  ASSERT_TRUE(enqueue_file(queue, input_for(env.scratch() / "drop" / "link.png")));
  const auto item = items(queue).at(0);
  struct stat st {};
  ASSERT_EQ(::stat(photo.c_str(), &st), 0);
  ASSERT_TRUE(item.identity.has_value());
  // The expected identity comes from the photo's own path while the item was queued through
  // link.png, so equality shows the target was recorded. The time is in nanoseconds: 2 s and 5 ns
  // would give 2000000005. The LL suffix makes the multiplication at least 64 bits wide.
  EXPECT_EQ(*item.identity,
            (infra::work::SourceIdentity{
                .device = static_cast<std::uint64_t>(st.st_dev),
                .inode = static_cast<std::uint64_t>(st.st_ino),
                .size = 10,
                .mtime_ns = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec}));
  EXPECT_EQ(item.size, 10u);
  EXPECT_EQ(testing::read_bytes(item.backup_path), "0123456789");
}

// One call queues the batch: each file is what its bytes show, whatever its name says (the
// format the list shows and the MIME type the job goes by), a file of no format the program
// reads is still queued (its job says why it cannot be read), and a file that cannot be taken
// has its reason while those after it are queued in order.
TEST(EnqueueFiles, JudgesEachFileByItsBytesAndGoesOnPastTheOnesItCannotTake) {
  TempEnv env;
  const fs::path in = env.scratch() / "in";
  const auto odd = testing::make_odd_files(env.scratch() / "drop");
  fs::create_directories(in);
  const fs::path photo = testing::make_photo(in, "photo.jpg", 32, 24);
  fs::copy_file(photo, in / "photo.jpeg");
  // The images are made under their true extension and then renamed, so drawing.jpg holds PNG
  // bytes and anim.webp holds GIF bytes.
  fs::rename(testing::make_photo(in, "drawing.png", 32, 24), in / "drawing.jpg");
  fs::rename(testing::make_photo(in, "anim.gif", 32, 24), in / "anim.webp");
  // A header and an end marker are enough for the file to count as PDF, since queueing does not
  // need a page that can be drawn.
  env.scratch().write("in/report.png", "%PDF-1.4\n%%EOF\n");
  env.scratch().write("in/notes.png", "not a picture at all");
  const std::string missing = (in / "gone.png").string();
  // `ext` is what the caller sends, `format` what the answer shows and `row` the format kept in
  // the item. The last two can differ beyond case: photo.jpeg is shown as JPEG but belongs to row
  // jpg. With `error` empty, an empty `row` means the file is queued without a known format.
  struct Case {
    fs::path file;
    // The row its bytes show, whose extension names the work copy.
    std::string ext, format, row, error;
  };
  const std::vector<Case> cases = {
      {photo, "JPG", "JPG", "jpg", ""},
      {in / "photo.jpeg", "JPEG", "JPEG", "jpg", ""},
      {in / "drawing.jpg", "JPG", "PNG", "png", ""},
      {missing, "PNG", "", "",
       "read " + missing + " failed: No such file or directory (os error 2)"},
      {in / "anim.webp", "WEBP", "GIF", "gif", ""},
      {odd.fifo, "JPG", "", "", "read " + odd.fifo.string() + " failed: not a regular file"},
      {in / "report.png", "PNG", "PDF", "pdf", ""},
      {in / "notes.png", "PNG", "", "", ""},
  };
  std::vector<EnqueueFileInput> files;
  for (std::size_t i = 0; i < cases.size(); ++i)
    files.push_back({.id = "row-" + std::to_string(i),
                     .name = cases[i].file.stem().string(),
                     .ext = cases[i].ext,
                     .preview = cases[i].file.string()});

  ConversionQueue queue;
  const auto answers = enqueue_files(queue, files);
  ASSERT_EQ(answers.size(), cases.size());
  const auto queued = items(queue);
  // Answers line up with the inputs one to one, but the queue holds just the accepted files, so it
  // needs its own iterator. Of the eight cases two are refused, which leaves six items to step
  // through.
  auto item = queued.begin();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.file.string());
    EXPECT_EQ(answers[i].id, files[i].id);
    EXPECT_EQ(answers[i].format, c.format);
    EXPECT_EQ(answers[i].error.value_or(""), c.error);
    if (!c.error.empty()) continue;
    // Stops here if the queue is shorter than expected, because the lines below dereference the
    // iterator.
    ASSERT_NE(item, queued.end());
    EXPECT_EQ(item->id, files[i].id);
    EXPECT_EQ(item->format.name(), c.row);
    // "glimmerfold.<uuid>", then the row's extension.
    EXPECT_EQ(
        item->backup_path.filename().string().substr(std::string_view("glimmerfold.").size() + 36),
        c.row.empty() ? "" : "." + c.row);
    EXPECT_EQ(testing::read_bytes(item->backup_path), testing::read_bytes(c.file));
    ++item;
  }
  // Nothing may be left over: an extra item would mean a refused file got in or one was queued
  // twice.
  EXPECT_EQ(item, queued.end());
}

TEST(AppTempDir, NeverUsesALinkAndTightensItsOwnFolder) {
  TempEnv env;
  testing::DataFolder data;
  testing::ScopedEnv runtime;
  // Unset so that a value from the session running the tests cannot influence which folder is
  // chosen.
  runtime.set("XDG_RUNTIME_DIR", std::nullopt);
  const fs::path dir = infra::work::app_temp_dir();
  EXPECT_EQ(dir.parent_path(), env.scratch().path());

  fs::create_directory(env.scratch() / "elsewhere");
  // The link sits exactly at the path the program would use. It must settle on another folder and
  // put nothing into the link's target.
  fs::create_directory_symlink(env.scratch() / "elsewhere", dir);
  auto instead = infra::work::ensure_app_temp_dir();
  ASSERT_TRUE(instead) << instead.error();
  EXPECT_NE(*instead, dir);
  EXPECT_TRUE(fs::is_empty(env.scratch() / "elsewhere"));

  // This deletes the link and not the folder it points to, which frees the path for a real
  // directory.
  fs::remove(dir);
  fs::create_directory(dir);
  // Set explicitly because the umask may narrow what create_directory gives. The existing folder
  // then has to go from 0777 to 0700.
  fs::permissions(dir, fs::perms::all);
  ASSERT_TRUE(infra::work::ensure_app_temp_dir());
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(RemoveFile, RemovesFirstMatchAndItsBackup) {
  TempEnv env;
  const fs::path src = env.scratch().write("in/a.png", "x");
  ConversionQueue queue;
  // Three items from one source, two of them with the same id, to show which of the duplicates
  // goes.
  for (const char* id : {"a", "b", "a"}) ASSERT_TRUE(enqueue_file(queue, input_for(src, id)));
  const auto first = items(queue)[0].backup_path;

  // An unknown id counts as success and leaves the queue as it was.
  ASSERT_TRUE(remove_file(queue, "nope"));
  EXPECT_EQ(items(queue).size(), 3u);
  ASSERT_TRUE(remove_file(queue, "a"));
  ASSERT_EQ(items(queue).size(), 2u);
  EXPECT_EQ(items(queue)[0].id, "b");
  EXPECT_EQ(items(queue)[1].id, "a");
  EXPECT_FALSE(fs::exists(first));
  // The later "a" keeps its own copy, so removal must go by the item's backup path and not by its
  // id or source.
  EXPECT_TRUE(fs::exists(items(queue)[1].backup_path));
}

TEST(CancelConvert, CancelsTheRunningBatchOnly) {
  ConversionQueue queue;
  // With no batch running the slot is empty, and cancelling still succeeds.
  EXPECT_TRUE(cancel_convert(queue));
  // Filling the slot plays the part of a batch that has started. The token shares its stop state,
  // so it sees a request made later through the queue.
  const std::stop_token token =
      queue.cancel.with([](auto& v) { return v.emplace().get_token(); }).value();
  EXPECT_TRUE(cancel_convert(queue));
  // Cancelling again while the stop is already requested is not an error.
  EXPECT_TRUE(cancel_convert(queue));
  EXPECT_TRUE(token.stop_requested());
  EXPECT_TRUE(queue.cancel.with([](auto& v) { return v.has_value(); })
                  .value());  // the batch clears its own slot
}

TEST(DecodeEnqueueFileInput, ReadsTheFourKeys) {
  using nlohmann::json;
  auto ok = decode_enqueue_file_input(json{{"id", "1"},
                                           {"name", "n"},
                                           {"ext", "JPG"},
                                           {"preview", "/p/n.jpg"},
                                           {"mime", "image/jpeg"},
                                           {"extra", 3}});
  ASSERT_TRUE(ok);
  // A MIME type sent along is not read: what the file is comes from its bytes.
  EXPECT_EQ(*ok, (EnqueueFileInput{"1", "n", "JPG", "/p/n.jpg"}));
  EXPECT_EQ(decode_enqueue_file_input(json::array()).error(),
            "invalid type: sequence, expected struct EnqueueFileInput");
  EXPECT_EQ(decode_enqueue_file_input(json{{"id", "1"}}).error(), "missing field `name`");
  // The other three keys are missing too, but the wrong type of `id` is reported first.
  EXPECT_EQ(decode_enqueue_file_input(json{{"id", 7}}).error(),
            "invalid type: integer `7`, expected a string");
}

// Every input of the format table, as the tools write it, is a format the list keeps; a text, a
// video's type box or a page of HTML is not.
TEST(ShowsReadableFormat, KnowsEveryInputOfTheFormatTableByItsBytes) {
  testing::ScratchDir scratch;
  // One 8 by 8 black image with three bands is the source for the samples that vips writes.
  testing::vips_run({"black", (scratch / "black.v").string(), "8", "8", "--bands", "3"});
  // Reads at most 4096 bytes. A shorter file makes read() fail, but gcount() still tells how much
  // arrived, so a 100-byte file yields 100 bytes and not a head padded with zeros.
  const auto head_of = [](const fs::path& file) {
    std::string head(4096, '\0');
    std::ifstream in(file, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
  };
  infra::config::for_each_format([&](const auto& row) {
    for (const auto& input : row.inputs) {
      const fs::path file = scratch / ("picture." + std::string(input.extension));
      // SVG is written as text and PDF comes from Ghostscript; for the other formats vips chooses
      // the writer by the file extension.
      if (input.extension == "svg") {
        scratch.write(file.filename().string(),
                      "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                      "width=\"8\" height=\"8\"/>\n");
      } else if (input.extension == "pdf") {
        auto gs = platform::run_process(
            {.program = "/usr/bin/gs",
             .args = {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-o",
                      file.string(), "-c", "showpage"}});
        // A failed ASSERT returns from the lambda and not from the test, so the check after it is
        // skipped for this row.
        ASSERT_TRUE(gs && gs->succeeded()) << (gs ? gs->err : gs.error().message);
      } else {
        testing::vips_run({"copy", (scratch / "black.v").string(), file.string()});
      }
      EXPECT_TRUE(shows_readable_format(head_of(file))) << file;
    }
  });
  // The video sample gives its length, 24, because it contains NUL bytes. Its literal is split
  // after \x18 since the following "f" is a hex digit and would be read as part of the escape. The
  // HTML sample has the BMP signature "BM" in its body, where it must not count.
  const std::string refused[] = {
      "root:x:0:0:root:/root:/bin/bash\n",
      std::string("\0\0\0\x18"
                  "ftypmp42\0\0\0\0mp42isom",
                  24),
      "<!DOCTYPE html><html><body>BM</body></html>",
      "",
  };
  for (const auto& text : refused) EXPECT_FALSE(shows_readable_format(text)) << text;
}

}  // namespace
}  // namespace glimmerfold::commands
