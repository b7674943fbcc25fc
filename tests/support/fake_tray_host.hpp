/*
 * Answers the handlers' questions from public fields, while actions add a line to calls, and those
 * that can fail then give their preset result. A test sets the fields, runs a handler and compares
 * calls, which keeps the order of the actions; the questions leave no trace there. Nothing is
 * locked, so the handler and the test must not use it at the same time.
 */
#pragma once
// A tray host that records what the tray's handlers asked of it, with answers a test can set.
// Runs wherever the test calls it (the main loop of a headless app, or the test's thread).

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/tray.hpp"

namespace glimmerfold::testing {

class FakeTrayHost : public tray::TrayHost {
 public:
  bool registered = true;
  std::optional<tray::TraySettings> live{tray::TraySettings{"en", "serene"}};
  // A success that holds a null pointer, which differs from an error string.
  std::expected<std::shared_ptr<platform::TrayIcon>, std::string> icon{nullptr};
  bool has_main = true;
  // A default expected is a success, so actions succeed until a test sets an error.
  std::expected<void, std::string> show_result, focus_result, create_result, feedback_result;
  std::vector<std::string> calls;

  bool state_registered() override { return registered; }
  std::optional<tray::TraySettings> settings() override { return live; }
  std::expected<std::shared_ptr<platform::TrayIcon>, std::string> stored_tray_icon() override {
    return icon;
  }
  bool has_main_window() override { return has_main; }
  std::expected<void, std::string> show_main_window() override {
    // Recorded before the result is given, so a failing action shows up in calls too.
    calls.push_back("show");
    return show_result;
  }
  std::expected<void, std::string> focus_main_window() override {
    calls.push_back("focus");
    return focus_result;
  }
  std::expected<void, std::string> create_main_window() override {
    calls.push_back("create");
    return create_result;
  }
  void send(platform::EventName event, const nlohmann::ordered_json& payload) override {
    calls.push_back("emit " + std::string(event) + " " + payload.dump());
  }
  void open_url(std::string_view url) override { calls.push_back("open " + std::string(url)); }
  std::expected<void, std::string> open_feedback_window(std::optional<tray::FeedbackLocale> locale,
                                                        bool dark) override {
    // No locale with dark set gives "feedback none dark".
    const char* name = !locale ? "none" : *locale == tray::FeedbackLocale::chinese ? "zh" : "other";
    calls.push_back(std::string("feedback ") + name + (dark ? " dark" : " light"));
    return feedback_result;
  }
  void restart() override { calls.push_back("restart"); }
  void quit(int code) override { calls.push_back("quit " + std::to_string(code)); }
};

}  // namespace glimmerfold::testing
