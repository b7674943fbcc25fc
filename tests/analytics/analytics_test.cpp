/*
 * Checks the analytics client from its configuration to the HTTP requests it sends, together with
 * the feedback form, its window and the plugin's commands. The delivery tests point a client at a
 * FakeService on a local port, queue events with track_event, call flush_blocking and compare the
 * recorded requests with what is left in the dispatcher. The service's statuses are scripted per
 * request, so one batch can be refused and the next accepted. The plugin tests send calls through
 * route_call on a HeadlessApp, whose services hold a plain pointer to the plugin's client, so the
 * plugin has to live as long as calls are made.
 */
#include "analytics.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "app/ipc.hpp"
#include "support/headless_app.hpp"
#include "support/log_capture.hpp"

namespace glimmerfold::analytics {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A service on 127.0.0.1 that records every request and answers with scripted statuses.
class FakeService {
 public:
  struct Request {
    std::string path;
    httplib::Headers headers;
    std::string body;
    httplib::MultipartFormDataItems parts;
  };

  FakeService() {
    // One handler serves both addresses. It reads the body through the content reader, since
    // events arrive as a plain body and feedback as multipart parts.
    const auto handle = [this](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& read) {
      Request seen{req.path, req.headers, {}, {}};
      // Parts in the order they came (the parsed map would sort them by name).
      if (req.is_multipart_form_data())
        read(
            [&seen](const httplib::MultipartFormData& part) {
              seen.parts.push_back(part);
              return true;
            },
            [&seen](const char* data, std::size_t size) {
              // A part's content may arrive in several pieces. Its header callback has run before,
              // so the last part in the list is the one these bytes belong to.
              seen.parts.back().content.append(data, size);
              return true;
            });
      else
        read([&seen](const char* data, std::size_t size) {
          seen.body.append(data, size);
          return true;
        });
      std::unique_lock lock(mutex_);
      // Recorded before the wait, so requests() already shows a request that is being stalled. The
      // wait gives the mutex back, which lets release(), answer() and requests() run while the
      // handler is held.
      requests_.push_back(std::move(seen));
      hold_.wait(lock, [this] { return !stalled_; });
      res.status = 200;
      // Statuses are used up from the front, one per request, and 200 is the answer once they run
      // out: after answer({503}) the first request fails and the second succeeds. The body is not
      // used up and stays until the next answer().
      if (!statuses_.empty()) {
        res.status = statuses_.front();
        statuses_.erase(statuses_.begin());
      }
      res.set_content(reply_body_, "application/json");
    };
    server_.Post("/api/v0/events", handle);
    server_.Post("/api/v0/feedback", handle);
    // The port is bound before the thread starts, so base() is right as soon as the constructor
    // returns. The loop below waits until the server runs, so that neither a first request nor an
    // early stop() comes before it listens.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~FakeService() {
    // A handler still held by stall() would keep the server's thread from ending and join() would
    // hang, so the hold is lifted first.
    release();
    server_.stop();
    thread_.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Replaces whatever is left of the earlier script, and sets the body back to an empty object
  // unless one is given.
  void answer(std::vector<int> statuses, std::string body = "{}") {
    std::lock_guard lock(mutex_);
    statuses_ = std::move(statuses);
    reply_body_ = std::move(body);
  }
  void stall() {
    std::lock_guard lock(mutex_);
    stalled_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      stalled_ = false;
    }
    hold_.notify_all();
  }
  // Returns a copy, so a test can go through it while the server's threads may still add requests.
  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Guards the hold, the script, the reply body and the recorded requests, which the test's thread
  // shares with the server's; `hold_` waits on it.
  std::mutex mutex_;
  std::condition_variable hold_;
  bool stalled_ = false;
  std::vector<int> statuses_;
  std::string reply_body_ = "{}";
  std::vector<Request> requests_;
};

// Every logged message, one per line.
std::string log_text(const testing::LogCapture& logs) {
  std::string out;
  for (const auto& line : logs.lines()) out += line.message + "\n";
  return out;
}

// Fixed values, so that the tests can compare the User-Agent header and the feedback context with
// literal text whatever machine they run on.
SystemProps props() {
  SystemProps p;
  p.os_name = "Debian GNU/Linux 12 (bookworm)";
  p.os_version = "6.1.0";
  p.locale = "de-DE";
  p.engine_name = "WebKitGTK";
  p.engine_version = "2.50.1";
  return p;
}

VeskanalyticsConfig enabled_config(const FakeService& service) {
  return VeskanalyticsConfig::make(
      "A-VX-0123456789",
      {.host = service.base(), .flush_interval = std::nullopt, .exit_flush_timeout = std::nullopt});
}

TEST(AnalyticsConfig, KeyAndHostDecideTheAddressesOrDisableTracking) {
  struct Case {
    std::string key;
    std::optional<std::string> host;
    std::string events;  // empty: disabled
  };
  // A usable key has exactly three parts between dashes, and the middle one, compared with its
  // case, decides. The outer parts may be empty, as "-VX-" shows, but a fourth part as in
  // "A-VX-01-23" disables tracking. A DEV key falls back to the local address when no host is
  // given. The host is joined as it stands, so a trailing slash gives a double one.
  const Case cases[] = {
      {"A-VX-0123456789", "https://a.example", "https://a.example/api/v0/events"},
      {"-VX-", "https://a.example", "https://a.example/api/v0/events"},
      {"A-DEV-1", std::nullopt, "http://127.0.0.1:3000/api/v0/events"},
      {"A-DEV-1", "https://b.example/", "https://b.example//api/v0/events"},
      {"A-VX-0123456789", std::nullopt, ""},  // a hosted key needs its host
      {"", "https://a.example", ""},
      {"A-vx-0123456789", "https://a.example", ""},
      {"A-VX-01-23", "https://a.example", ""},
      {"A-pr-0123456789", "https://a.example", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto config = VeskanalyticsConfig::make(
        c.key, {.host = c.host, .flush_interval = 1500ms, .exit_flush_timeout = std::nullopt});
    if (c.events.empty()) {
      // A refused key gives the disabled configuration as a whole: the 1500 ms passed in are
      // ignored and the interval reads 60 s.
      EXPECT_EQ(config.app_key, "");
      EXPECT_EQ(config.flush_interval, 60s);
    } else {
      EXPECT_EQ(config.app_key, c.key);
      EXPECT_EQ(config.events_url, c.events);
      // Cutting the six characters of "events" leaves the shared prefix, so ".../api/v0/events"
      // has to pair with ".../api/v0/feedback".
      EXPECT_EQ(config.feedback_url, c.events.substr(0, c.events.size() - 6) + "feedback");
      EXPECT_EQ(config.flush_interval, 1500ms);
    }
  }
}

TEST(AnalyticsConfig, NeverLogsTheKey) {
  // The two keys below are refused for different reasons, an unknown middle part and a missing
  // host. The host message must be present in the log, or the check for the absent digits would
  // also pass on an empty log.
  testing::LogCapture logs;
  (void)VeskanalyticsConfig::make("Z-XX-9876543210", {});
  (void)VeskanalyticsConfig::make("Z-VX-9876543210", {});
  EXPECT_THAT(log_text(logs), ::testing::Not(::testing::HasSubstr("9876543210")));
  EXPECT_THAT(log_text(logs), ::testing::HasSubstr("Host parameter must be defined"));
}

TEST(AnalyticsClient, TimestampsAndSessionIds) {
  using std::chrono::system_clock;
  const system_clock::time_point base{std::chrono::seconds(1'700'000'000)};
  // The fraction is written only as far as it is needed: none for a whole second, ".5" for 500 ms,
  // and all nine digits for a single nanosecond.
  EXPECT_EQ(rfc3339_utc(base), "2023-11-14T22:13:20Z");
  EXPECT_EQ(rfc3339_utc(base + 500ms), "2023-11-14T22:13:20.5Z");
  EXPECT_EQ(rfc3339_utc(base + std::chrono::nanoseconds(1)), "2023-11-14T22:13:20.000000001Z");
  const auto session = new_session_id();
  EXPECT_EQ(session.id.size(), 18u);
  EXPECT_TRUE(std::ranges::all_of(session.id, [](char c) { return c >= '0' && c <= '9'; }));
}

TEST(AnalyticsClient, RecordsEventsWithTheirSessionAndRefusesPropsThatAreNoObject) {
  FakeService service;
  // The client's clock reads this variable by reference, so advancing it moves the client through
  // time without waiting. It is declared before the client and so outlives it.
  std::chrono::system_clock::time_point now{std::chrono::seconds(1'700'000'000)};
  VeskanalyticsClient client(enabled_config(service), "2.0.3", props(), platform::http_send,
                             [&now] { return now; });
  const auto first = client.session_id();
  // A JSON array, number, string or boolean is refused before anything is queued, which the empty
  // dispatcher afterwards confirms.
  for (const json& bad : {json::array(), json(3), json("x"), json(true)})
    EXPECT_EQ(client.track_event("e", bad).error(), "props must be either absent or a JSON object");
  EXPECT_TRUE(client.dispatcher().is_empty());

  ASSERT_TRUE(client.track_event("app_started", std::nullopt));
  now += kSessionIdle;  // exactly four hours: the same session
  ASSERT_TRUE(client.track_event("", json::object()));
  EXPECT_EQ(client.session_id(), first);
  // One nanosecond beyond the idle limit is enough for a new session, so the comparison is strict:
  // a gap equal to kSessionIdle still belongs to the old one.
  now += kSessionIdle + std::chrono::nanoseconds(1);
  ASSERT_TRUE(client.track_event("settings_saved", json{{"fields", "language"}}));
  EXPECT_NE(client.session_id(), first);

  auto records = client.dispatcher().dequeue(10);
  ASSERT_EQ(records.size(), 3u);
  // Absent props are recorded as an explicit null, whereas an empty object stays an object, as the
  // next record shows. Dumping both sides compares the exact text; nlohmann::json writes its keys
  // sorted, so the order of insertion does not matter.
  EXPECT_EQ(records[0].dump(), json({{"eventName", "app_started"},
                                     {"props", nullptr},
                                     {"sessionId", first},
                                     {"systemProps", props().to_json("2.0.3")},
                                     {"timestamp", "2023-11-14T22:13:20Z"}})
                                   .dump());
  EXPECT_EQ(records[1]["props"], json::object());
  EXPECT_EQ(records[1]["sessionId"], first);
  EXPECT_EQ(records[2]["sessionId"], client.session_id());
  EXPECT_EQ(records[0]["systemProps"]["sdkVersion"].get<std::string>().size(), 32u);
}

TEST(AnalyticsClient, DisabledAcceptsAnythingAndKeepsNothing) {
  VeskanalyticsClient client(VeskanalyticsConfig::disabled(), "2.0.3", props());
  // An enabled client refuses an array here, so the disabled state has to be looked at before the
  // props are. In the same way the feedback call below names the disabled client and not the
  // unknown type.
  EXPECT_TRUE(client.track_event("e", json::array()));
  EXPECT_TRUE(client.dispatcher().is_empty());
  EXPECT_EQ(client.submit_feedback({.type = "nonsense"}).error(),
            "Veskanalytics client is disabled");
}

TEST(EventDelivery, SendsBatchesOf25InOrderWithTheServiceHeaders) {
  FakeService service;
  VeskanalyticsClient client(enabled_config(service), "2.0.3", props());
  // Sixty events are two full batches of 25 and a last one of 10, hence the three requests
  // expected below.
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(client.track_event(std::to_string(i), std::nullopt));
  client.flush_blocking(10s);
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  // Counts on across the requests, so the order is checked over the whole flush and not just
  // inside each batch.
  int next = 0;
  for (std::size_t r = 0; r < 3; ++r) {
    const auto batch = json::parse(requests[r].body);
    EXPECT_EQ(batch.size(), r < 2 ? 25u : 10u);
    for (const auto& record : batch) EXPECT_EQ(record["eventName"], std::to_string(next++));
    EXPECT_EQ(requests[r].headers.find("App-Key")->second, "A-VX-0123456789");
    EXPECT_EQ(requests[r].headers.find("Content-Type")->second, "application/json");
    EXPECT_EQ(requests[r].headers.find("User-Agent")->second,
              "Debian GNU/Linux 12 (bookworm)/6.1.0 WebKitGTK/2.50.1 de-DE");
  }
  EXPECT_TRUE(client.dispatcher().is_empty());
}

TEST(EventDelivery, KeepsServerErrorsForTheNextFlushAndDropsOtherFailures) {
  struct Case {
    std::vector<int> statuses;  // one per batch of 25
    std::vector<int> kept;      // first event of each kept batch, in order
  };
  // The 75 events form three batches that start at 0, 25 and 50, and each status answers one of
  // them. Only a 5xx puts its batch back: {200, 500, 599} keeps the batches from 25 and 50, while
  // 4xx, 302 and 101 lose theirs. A kept batch must wait for another flush; sent again in this
  // one, it would meet the default 200 and nothing would be left.
  const Case cases[] = {
      {{503, 200, 200}, {0}},
      {{200, 500, 599}, {25, 50}},
      {{400, 404, 302}, {}},
      {{101, 200, 200}, {}},
  };
  for (const auto& c : cases) {
    FakeService service;
    VeskanalyticsClient client(enabled_config(service), "2.0.3", props());
    for (int i = 0; i < 75; ++i) ASSERT_TRUE(client.track_event(std::to_string(i), std::nullopt));
    service.answer(c.statuses);
    client.flush_blocking(10s);
    std::vector<int> kept;
    const auto left = client.dispatcher().dequeue(1000);
    // Kept batches stay whole and in order, so every 25th record is the first of its batch: with
    // two kept, left[0] is event 25 and left[25] is event 50.
    for (std::size_t i = 0; i < left.size(); i += 25)
      kept.push_back(std::stoi(left[i]["eventName"].get<std::string>()));
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(left.size(), c.kept.size() * 25);
  }
}

TEST(EventDelivery, AnUnreachableServiceKeepsTheEventsUpToTheCap) {
  int port = 0;
  {
    FakeService gone;  // a port that nothing listens on once it is closed
    port = std::stoi(gone.base().substr(gone.base().rfind(':') + 1));
  }
  testing::LogCapture logs;
  auto config = VeskanalyticsConfig::make("A-VX-0123456789",
                                          {.host = "http://127.0.0.1:" + std::to_string(port),
                                           .flush_interval = std::nullopt,
                                           .exit_flush_timeout = std::nullopt});
  VeskanalyticsClient client(config, "2.0.3", props());
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(client.track_event(std::to_string(i), std::nullopt));
  client.flush_blocking(10s);
  // Getting no answer at all counts like a server error: both batches, of 25 and of 5 events,
  // return to the queue.
  EXPECT_EQ(client.dispatcher().size(), 30u);
  EXPECT_THAT(log_text(logs), ::testing::HasSubstr("failed to track_event: "));

  // With the 30 events still queued, these records bring the total to 35 above the cap. Records go
  // from the old end, so the call also loses the first five of its own, n 0 to 4, and n 5 becomes
  // the head.
  std::vector<json> many(kMaxQueued + 5, json::object());
  for (std::size_t i = 0; i < many.size(); ++i) many[i]["n"] = i;
  client.dispatcher().enqueue_many(std::move(many));
  EXPECT_EQ(client.dispatcher().size(), kMaxQueued);
  EXPECT_EQ(client.dispatcher().dequeue(1)[0]["n"], 5);  // the 30 kept and 5 more went first
  EXPECT_THAT(log_text(logs), ::testing::HasSubstr("dropped 35 oldest tracking events"));
}

TEST(EventDelivery, ABlockingFlushGivesUpAtItsLimit) {
  FakeService service;
  service.stall();
  testing::LogCapture logs;
  VeskanalyticsClient client(enabled_config(service), "2.0.3", props());
  ASSERT_TRUE(client.track_event("app_exited", std::nullopt));
  ASSERT_TRUE(client.track_event("second", std::nullopt));
  // The service records the request but holds its answer, so only the limit can end this flush.
  // Both events fit into one batch, which was taken out of the dispatcher before it was sent.
  client.flush_blocking(500ms);
  EXPECT_THAT(log_text(logs), ::testing::HasSubstr("analytics flush timed out after 500ms"));
  // The batch in flight is gone with the abandoned flush.
  EXPECT_TRUE(client.dispatcher().is_empty());
  // The client is destroyed before the service, so the hold is lifted here rather than left to the
  // service's destructor; the abandoned request can then finish while the client still exists.
  service.release();
}

TEST(EventDelivery, DurationsInTheirShortestUnit) {
  EXPECT_EQ(format_duration(3s), "3s");
  // From one second up the unit is the second, with a fraction where needed; anything shorter
  // stays in milliseconds.
  EXPECT_EQ(format_duration(1500ms), "1.5s");
  EXPECT_EQ(format_duration(500ms), "500ms");
}

// Standard Base64 with padding. Three bytes form a 24-bit number that is cut into four 6-bit
// indexes; one byte left over gives two characters and "==", two give three and "=". The bits that
// no byte fills stay zero, as the decoder under test demands: the single byte "A" (0x41) gives the
// indexes 16 and 16, so "QQ==".
std::string b64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Where char is signed, a byte such as 0xFF would be sign-extended without the cast, and its
    // one bits would overwrite the neighbouring bytes.
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s : {18, 12, 6, 0}) out += kAlphabet[(v >> s) & 63];
  }
  if (bytes.size() - i == 1) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (bytes.size() - i == 2) {
    const unsigned v =
        static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    for (int s : {18, 12, 6}) out += kAlphabet[(v >> s) & 63];
    out += "=";
  }
  return out;
}

TEST(FeedbackForm, ValidationRulesInOrder) {
  // Each "é" takes two bytes in UTF-8, so this is 10,000 bytes but 5,000 characters. It is
  // accepted and one more character is refused, which shows that the limit counts characters.
  const std::string five_k_multibyte = [] {
    std::string s;
    for (int i = 0; i < 5000; ++i) s += "é";
    return s;
  }();
  struct Case {
    FeedbackPayload payload;
    std::string error;  // empty: valid
  };
  const auto image = [](std::string type) { return FeedbackImage{"a.bmp", std::move(type), ""}; };
  // Types are compared with their case, and content is not trimmed, so two spaces are valid. Six
  // BMP pictures break two rules at once and the count is what gets reported, so it is checked
  // before the picture types. An empty picture list is as good as none.
  const Case cases[] = {
      {{.type = "bug", .content = "  "}, ""},
      {{.type = "Bug", .content = "x"},
       "Invalid feedback type 'Bug'. Allowed values: bug, suggestion, complaint, other"},
      {{.type = "other", .content = ""}, "Content must be between 1 and 5000 characters"},
      {{.type = "other", .content = five_k_multibyte}, ""},
      {{.type = "other", .content = five_k_multibyte + "x"},
       "Content must be between 1 and 5000 characters"},
      {{.type = "other", .content = "x", .rating = 0}, "Rating must be between 1 and 5"},
      {{.type = "other", .content = "x", .rating = 6}, "Rating must be between 1 and 5"},
      {{.type = "other", .content = "x", .images = std::vector(6, image("image/bmp"))},
       "Maximum 5 images allowed"},
      {{.type = "other", .content = "x", .images = std::vector{image("image/bmp")}},
       "Image 'a.bmp' has unsupported type 'image/bmp'. Allowed: image/jpeg, image/png, "
       "image/webp, image/gif"},
      {{.type = "other", .content = "x", .images = std::vector<FeedbackImage>{}}, ""},
  };
  for (const auto& c : cases) {
    const auto result = validate(c.payload);
    EXPECT_EQ(result ? "" : result.error(), c.error) << c.payload.type;
  }
}

TEST(FeedbackForm, Base64AndPictureRules) {
  struct Case {
    std::string data;
    std::string error;
  };
  // Decoding is strict. A data URL fails at its colon (symbol 58), a line break after the padding
  // is refused, and padding must be present and exact. In "QR==" the R is index 17, whose low four
  // bits fall outside the single byte and are not zero. The 7,000,000 characters stand for
  // 5,250,000 zero bytes, which are no picture either, so the size is checked before the content.
  const Case cases[] = {
      {"data:image/png;base64,AAAA", "Failed to decode image 'p': Invalid symbol 58, offset 4."},
      {"QQ", "Failed to decode image 'p': Invalid padding"},
      {"QQ===", "Failed to decode image 'p': Invalid padding"},
      {"Q===", "Failed to decode image 'p': Invalid input length: 1"},
      {"QR==", "Failed to decode image 'p': Invalid last symbol 82, offset 1."},
      {"QQ==\n", "Failed to decode image 'p': Invalid symbol 10, offset 4."},
      {std::string(7'000'000, 'A'), "Image 'p' exceeds the maximum size of 5 MB"},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_feedback_image({"p", "image/png", c.data});
    ASSERT_FALSE(decoded) << c.data.substr(0, 20);
    EXPECT_EQ(decoded.error(), c.error);
  }
  const std::string png_signature = "\x89PNG\r\n\x1A\n";
  // The size includes the eight bytes of the signature, so the result is exactly that long. A size
  // below eight would wrap round in the subtraction.
  const auto png_of = [&](std::size_t size) {
    return png_signature + std::string(size - png_signature.size(), 'x');
  };
  // The largest size allowed passes, and one byte more is refused, so the limit itself is
  // inclusive.
  EXPECT_TRUE(decode_feedback_image({"p", "image/png", b64(png_of(kMaxImageBytes))}));
  EXPECT_EQ(decode_feedback_image({"p", "image/png", b64(png_of(kMaxImageBytes + 1))}).error(),
            "Image 'p' exceeds the maximum size of 5 MB");

  // The bytes decide, whatever the name and the declared type say; anything else is refused.
  struct Sniff {
    std::string bytes;
    std::string media;  // empty: refused
  };
  // A signature has to be complete: JPEG needs its third byte, GIF its full version, and RIFF
  // counts only with "WEBP" after the four bytes of length, which are not looked at. The loop
  // declares every sample as a PNG, so the media type that comes back can only stem from the
  // bytes.
  const Sniff sniffs[] = {
      {"\xFF\xD8\xFFrest", "image/jpeg"},
      {png_signature, "image/png"},
      {"GIF89a", "image/gif"},
      {"GIF87a", "image/gif"},
      {"RIFF1234WEBP", "image/webp"},
      {"#!/bin/sh\nrm -rf ~\n", ""},
      {"GIF87", ""},
      {"\xFF\xD8rest", ""},
      {"RIFF1234WAVE", ""},
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", ""},
      {"", ""},
  };
  for (const auto& s : sniffs) {
    SCOPED_TRACE(::testing::PrintToString(s.bytes));
    const auto decoded = decode_feedback_image({"shot.png", "image/png", b64(s.bytes)});
    if (s.media.empty()) {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), "Image 'shot.png' is not a JPEG, PNG, WebP or GIF picture");
    } else {
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(decoded->media_type, s.media);
    }
  }

  // The name is cut to its last component with either kind of slash as separator, and a trailing
  // slash is ignored. Where no usable name remains, as with an empty one, ".." or a bare drive,
  // "image" takes its place.
  const std::pair<std::string, std::string> names[] = {
      {R"(C:\Users\me\Pictures\shot.png)", "shot.png"},
      {"dir/sub/", "sub"},
      {"", "image"},
      {"a/..", "image"},
      {"C:", "image"},
      {"plain.jpg", "plain.jpg"},
  };
  for (const auto& [name, file] : names) EXPECT_EQ(feedback_file_name(name), file) << name;
}

TEST(FeedbackForm, ReadsTheObjectAndTheArrayForm) {
  // Unknown keys such as "extra" are skipped and a null counts as absent. A picture may itself be
  // an object or an array of name, type and data, and both forms may stand in one list.
  auto from_object = read_feedback_payload(
      json::parse(R"({"type":"bug","content":"c","contact":null,"rating":3,"extra":1,
                      "images":[{"name":"a","contentType":"image/png","data":""},["b","image/gif",""]]})"));
  ASSERT_TRUE(from_object) << from_object.error();
  EXPECT_FALSE(from_object->contact);
  EXPECT_EQ(from_object->rating, 3);
  ASSERT_EQ(from_object->images->size(), 2u);
  EXPECT_EQ((*from_object->images)[1].content_type, "image/gif");
  // The array form goes by position: type, content, contact, rating, context and images, with null
  // for a value left out.
  auto from_array = read_feedback_payload(json::parse(R"(["other","c","me",null,{"k":1},null])"));
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(from_array->contact, "me");
  // These fail while being read, before validate() applies its range of 1 to 5: content is
  // missing, 300 and 2.5 do not fit the rating's type, and the array is too short.
  for (const char* bad : {R"({"type":"bug"})", R"({"type":"bug","content":"c","rating":300})",
                          R"({"type":"bug","content":"c","rating":2.5})", R"(["bug","c"])"})
    EXPECT_THAT(read_feedback_payload(json::parse(bad)).error(),
                ::testing::StartsWith("invalid args `payload` for command `submit_feedback`"))
        << bad;
}

TEST(FeedbackForm, PostsThePartsInOrderAndReadsTheReceipt) {
  FakeService service;
  VeskanalyticsClient client(enabled_config(service), "2.0.3", props());
  // The extra "more" field must neither fail the reading of the receipt nor turn up in its JSON.
  service.answer({201}, R"({"id": 42, "status": "received", "more": true})");
  FeedbackPayload payload{.type = "bug",
                          .content = "it broke",
                          .contact = "me@example.com",
                          .rating = 4,
                          .context = json{{"osName", "spoofed"}, {"screen", "1x1"}},
                          .images = std::vector<FeedbackImage>{
                              {R"(C:\shots\a.png)", "image/png", b64("\xFF\xD8\xFFjpeg")}}};
  auto response = client.submit_feedback(payload);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->to_json().dump(), R"({"id":42,"status":"received"})");
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& parts = requests[0].parts;
  std::vector<std::string> names;
  for (const auto& part : parts) names.push_back(part.name);
  EXPECT_EQ(names, (std::vector<std::string>{"type", "content", "contact", "rating", "context",
                                             "images"}));
  EXPECT_EQ(parts[3].content, "4");
  // The page's context is merged with the client's own facts, and the client's win: the "spoofed"
  // system name is replaced, "screen" is kept and the program's version is added.
  const auto context = json::parse(parts[4].content);
  EXPECT_EQ(context["osName"], "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(context["screen"], "1x1");
  EXPECT_EQ(context["appVersion"], "2.0.3");
  // The payload names a Windows path and declares a PNG. What is sent is the bare file name and
  // the type found in the bytes, here JPEG, with the content decoded from Base64.
  EXPECT_EQ(parts[5].filename, "a.png");
  EXPECT_EQ(parts[5].content_type, "image/jpeg");
  EXPECT_EQ(parts[5].content, "\xFF\xD8\xFFjpeg");
  EXPECT_EQ(requests[0].headers.find("App-Key")->second, "A-VX-0123456789");

  service.answer({500}, "down for repair");
  EXPECT_EQ(client.submit_feedback({.type = "bug", .content = "c"}).error(),
            "Feedback submission failed (500 Internal Server Error): down for repair");
  // A success status is not enough: the receipt's id must be a number, so the string "7" makes the
  // reply unreadable.
  service.answer({200}, R"({"id":"7","status":"ok"})");
  EXPECT_EQ(client.submit_feedback({.type = "bug", .content = "c"}).error(),
            "Failed to parse feedback response: error decoding response body");
  // Nothing went to the event queue.
  EXPECT_TRUE(client.dispatcher().is_empty());
}

TEST(FeedbackWindow, OptionsFromTheQueryAndThePage) {
  struct Case {
    std::string query;
    std::string resolved;
  };
  // A missing or unknown value falls back to "en" or "light", each on its own, so a bad locale
  // leaves a good theme in force. When a key is repeated the last one counts: "blue" replaces
  // "dark" and, being unknown, ends as "light". Empty pieces, keys without a value and unknown
  // keys are passed over.
  const Case cases[] = {
      {"", "locale=en&theme=light"},
      {"locale=zh&theme=dark", "locale=zh&theme=dark"},
      {"theme=dark&theme=blue", "locale=en&theme=light"},
      {"locale=ZH", "locale=en&theme=light"},
      {"locale=zh=x&theme=dark", "locale=en&theme=dark"},
      {"&&locale&x=1", "locale=en&theme=light"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(feedback_window_query(parse_feedback_window_options(c.query)), c.resolved) << c.query;

  const auto config = feedback_page_config({FeedbackWindowLocale::zh, FeedbackWindowTheme::dark});
  EXPECT_TRUE(config.starts_with(R"({"theme":"dark","title":"发送反馈",)")) << config;
  EXPECT_TRUE(config.ends_with(
      R"("types":{"bug":"Bug","suggestion":"建议","complaint":"投诉","other":"其他"}})"));
  const auto page = render_feedback_page("<title>{{title}}</title><script>x = {{config}};</script>",
                                         {FeedbackWindowLocale::en, std::nullopt});
  ASSERT_TRUE(page);
  EXPECT_THAT(*page, ::testing::HasSubstr("<title>Send Feedback</title>"));
  // No opening braces may be left over, so both placeholders have to be filled.
  EXPECT_THAT(*page, ::testing::Not(::testing::HasSubstr("{{")));
  // The page that the program serves is the one built into it.
  const auto served = serve_feedback_page("locale=zh");
  EXPECT_THAT(served, ::testing::HasSubstr("<title>发送反馈</title>"));
  // The query names only a locale, so the theme in the built-in page's configuration is the
  // default.
  EXPECT_THAT(served,
              ::testing::HasSubstr(
                  R"(<script type="application/json" id="feedback-config">{"theme":"light")"));
}

TEST(FeedbackWindow, OptionsArgument) {
  EXPECT_FALSE(read_feedback_window_options(json(nullptr))->locale);
  EXPECT_EQ(read_feedback_window_options(json::parse(R"(["zh",null])"))->locale,
            FeedbackWindowLocale::zh);
  EXPECT_EQ(read_feedback_window_options(json::parse(R"({"theme":"dark","x":1})"))->theme,
            FeedbackWindowTheme::dark);
  // An unknown theme is an error in a call's argument, whereas in the window's query it quietly
  // becomes "light".
  EXPECT_FALSE(read_feedback_window_options(json::parse(R"({"theme":"blue"})")));
}

// The calls of a page, answered the way the program answers them.
struct Answer {
  // One of the two is set by call(): the value on success, the error text otherwise.
  std::optional<std::string> value;
  std::optional<std::string> error;
};

// Sends one command through route_call on the shell's loop and blocks until it is answered. The
// window label also picks the page address, so a call from the feedback window carries that
// window's own address.
Answer call(testing::HeadlessApp& h, std::string name, json args, std::string window = "main") {
  std::promise<Answer> done;
  auto future = done.get_future();
  // The callback holds `done` by reference, so the reply has to come before this function returns,
  // which the final get() ensures. A command that never replied would leave that get() waiting,
  // and a second reply would make the promise throw.
  auto reply = std::make_shared<platform::Reply>([&done](platform::ReplyValue value) {
    done.set_value(value ? Answer{*value, std::nullopt} : Answer{std::nullopt, value.error()});
  });
  const std::string page = window == "main" ? "glimmerfold://localhost/"
                                            : "veskanalytics-feedback://localhost/?locale=en";
  h.shell.post([&h, call = platform::CommandCall{std::move(name), std::move(args), window, page,
                                                 std::move(reply)}]() mutable {
    // The lambda owns the call and is mutable so that the call, with its reply, can be moved on.
    route_call(h.app, std::move(call));
  });
  h.shell.wait_idle();
  return future.get();
}

TEST(AnalyticsPlugin, TrackingIsAQuietNoOpWhenDisabledAndFeedbackNeedsItsWindow) {
  testing::HeadlessApp h;
  auto plugin = VeskanalyticsBuilder("").build();
  plugin->setup("2.0.3", {"WebKitGTK", "2.50.1"});
  h.app.mutable_services().analytics = &plugin->client();
  // The props are an array, which an enabled client would refuse; the disabled one drops the event
  // and still answers as if it had succeeded.
  EXPECT_EQ(
      call(h, "plugin:veskanalytics|track_event", {{"name", "settings_saved"}, {"props", {1}}})
          .value,
      "null");
  // Being disabled does not excuse a malformed call: the missing name is reported all the same.
  EXPECT_THAT(call(h, "plugin:veskanalytics|track_event", json::object()).error.value_or(""),
              ::testing::HasSubstr("name"));
  // This payload also lacks its content, yet the answer is about permission, so the calling window
  // is checked before the arguments are read. The same command from the feedback window gets past
  // that check, as far as the disabled client.
  EXPECT_EQ(call(h, "plugin:veskanalytics|submit_feedback", {{"payload", {{"type", "bug"}}}}).error,
            "Command plugin:veskanalytics|submit_feedback not allowed by ACL");
  EXPECT_THAT(call(h, "plugin:veskanalytics|submit_feedback",
                   {{"payload", {{"type", "bug"}, {"content", "c"}}}}, "feedback-window")
                  .error,
              "Veskanalytics client is disabled");
  EXPECT_EQ(call(h, "plugin:veskanalytics|open_feedback_window", json::object()).error,
            "Command plugin:veskanalytics|open_feedback_window not allowed by ACL");
}

TEST(AnalyticsPlugin, TheTrayOpensOneFeedbackWindow) {
  testing::HeadlessApp h;
  ASSERT_TRUE(open_feedback_window_from_tray(h.app, FeedbackLocale::chinese, true));
  // The second request comes with another locale and flag while the first window is open, and must
  // succeed without adding a window under the same label.
  ASSERT_TRUE(open_feedback_window_from_tray(h.app, FeedbackLocale::other, false));
  EXPECT_EQ(std::ranges::count(h.shell.window_labels(), "feedback-window"), 1);
}

TEST(AnalyticsPlugin, ExitFlushesDeliverAppExited) {
  // Declared first and so destroyed last: the service still listens while the plugin and its
  // client go.
  FakeService service;
  testing::HeadlessApp h;
  auto plugin = VeskanalyticsBuilder("A-VX-0123456789")
                    .with_options({.host = service.base(),
                                   .flush_interval = std::nullopt,
                                   .exit_flush_timeout = std::nullopt})
                    .build();
  plugin->setup("2.0.3", {"WebKitGTK", "2.50.1"});
  h.app.mutable_services().analytics = &plugin->client();
  ASSERT_TRUE(track_app_started(h.app));
  // This flush sends app_started. app_exited is recorded only afterwards and needs flush_on_exit
  // to be delivered, which is why two requests are expected rather than one batch with both
  // events.
  plugin->handle_exit();
  ASSERT_TRUE(track_app_exited(h.app));
  flush_on_exit(h.app);
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(json::parse(requests[0].body)[0]["eventName"], "app_started");
  EXPECT_EQ(json::parse(requests[1].body)[0]["eventName"], "app_exited");
  EXPECT_EQ(json::parse(requests[1].body)[0]["props"], nullptr);
}

}  // namespace
}  // namespace glimmerfold::analytics
