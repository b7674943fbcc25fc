#pragma once
// The backup copies this run keeps in the work folder, noted in a journal of the run's own that
// it holds locked while it lives: after a crash, the next start finds the journals nobody holds
// and removes the copies they name, long before the stale-file sweep would (a work folder in
// memory holds them in memory).
//
// A journal is "glimmerfold-run.<uuid>.journal" in the work folder; its entries are "+" or "-"
// followed by a copy's file name and a NUL: "+" before the copy is written, "-" once it is
// removed or handed over to the stale-file sweep.

#include <filesystem>
#include <string_view>

namespace glimmerfold::infra::work {

inline constexpr std::string_view kRunJournalPrefix = "glimmerfold-run.";
inline constexpr std::string_view kRunJournalSuffix = ".journal";

// Notes `copy` (a file directly in the work folder) as this run's before it is written. A journal
// that cannot be written only leaves the copy to the stale-file sweep.
void note_backup_copy(const std::filesystem::path& copy);

// The copy is gone or is kept on purpose: a crash no longer makes it this run's leftover. The
// journal goes once it names no copy that is still this run's.
void release_backup_copy(const std::filesystem::path& copy);

}  // namespace glimmerfold::infra::work
