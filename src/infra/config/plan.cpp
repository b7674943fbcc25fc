/*
 * Binds the generic JSON templates to the five plan records, giving each a key match, a compact
 * writer and a pretty writer under a plain name. The functions hold no logic or state: each
 * forwards its arguments to the template for its record. A change to what is matched or written
 * therefore belongs in the field tables or the templates, not here.
 */
#include "infra/config/plan.hpp"

#include "infra/config/fields.hpp"
#include "infra/json/record_writer.hpp"

namespace glimmerfold::infra::config {

// A key alone does not tell its record, so the match functions name the type explicitly; the
// writers deduce it from `value`.
std::optional<std::size_t> match_size_spec_key(std::string_view key) {
  return json::match_key<SizeSpec>(key);
}
std::optional<std::size_t> match_watch_folder_key(std::string_view key) {
  return json::match_key<WatchFolder>(key);
}
std::optional<std::size_t> match_plan_filter_key(std::string_view key) {
  return json::match_key<PlanFilter>(key);
}
std::optional<std::size_t> match_plan_group_key(std::string_view key) {
  return json::match_key<PlanGroup>(key);
}
std::optional<std::size_t> match_plan_key(std::string_view key) {
  return json::match_key<Plan>(key);
}

void write_size_spec_json(const SizeSpec& value, std::string& out) {
  json::write_json(value, out);
}
void write_size_spec_json_pretty(const SizeSpec& value, json::PrettyWriter& writer) {
  json::write_json_pretty(value, writer);
}
void write_watch_folder_json(const WatchFolder& value, std::string& out) {
  json::write_json(value, out);
}
void write_watch_folder_json_pretty(const WatchFolder& value, json::PrettyWriter& writer) {
  json::write_json_pretty(value, writer);
}
void write_plan_filter_json(const PlanFilter& value, std::string& out) {
  json::write_json(value, out);
}
void write_plan_filter_json_pretty(const PlanFilter& value, json::PrettyWriter& writer) {
  json::write_json_pretty(value, writer);
}
void write_plan_group_json(const PlanGroup& value, std::string& out) {
  json::write_json(value, out);
}
void write_plan_group_json_pretty(const PlanGroup& value, json::PrettyWriter& writer) {
  json::write_json_pretty(value, writer);
}
void write_plan_json(const Plan& value, std::string& out) {
  json::write_json(value, out);
}
void write_plan_json_pretty(const Plan& value, json::PrettyWriter& writer) {
  json::write_json_pretty(value, writer);
}

}  // namespace glimmerfold::infra::config
