// The HostContext the host hands to Appstart, and the records it points to, built from the
// current installation's settings and kept for the life of the station: the signed-on
// technologist, the station profile, the module's names, the host's message texts and the
// screen library number the station uses from the last sign-on on.
// The session also holds the passwords file open with a buffer of its own bound, which the
// module borrows for its look-ups and binds back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/core/status.h"
#include "host/services/messages.h"
#include "platform/host_context.h"
#include "platform/lab_records.h"

namespace zelko::services {

class HostSession {
 public:
  // Needs a current installation; builds the context from its settings. What went wrong
  // (no installation, a damaged messages file) is kept in status(); the session then runs on
  // defaults and the built-in texts. create() refuses instead.
  HostSession();
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // A session, or the error that keeps the installation's session from being built, naming
  // file and line of a damaged messages file.
  static Result<std::unique_ptr<HostSession>> create();
  const Status& status() const { return status_; }

  HostContext* context() { return &context_; }
  StationProfile& station() { return station_; }
  TechnologistRecord& technologist() { return technologist_; }
  HostOptions& options() { return options_; }
  ModuleNames& names() { return names_; }
  const MessageTexts& messages() const { return messages_; }

  // Replaces the signed-on technologist (blank password), or signs everybody off.
  void sign_on(const TechnologistRecord& record);
  void sign_off();
  bool signed_on() const;
  // The screen library number last reported by on_library_change (0 when none).
  int library_number() const { return library_number_; }

 private:
  HostContext context_{};
  HostOptions options_{};
  StationProfile station_{};
  ModuleNames names_{};
  TechnologistRecord technologist_{};
  std::string screens_dir_;
  int library_number_ = 0;
  Status status_;
  MessageTexts messages_;
  // The host's own buffer bound to the passwords file while the session lives.
  TechPasswordRecord passwords_buffer_{};
  bool passwords_open_ = false;
  uint64_t generation_ = 0;
  friend void session_library_changed(int);
};

// The session the HostContext callbacks report to; null when none.
HostSession* current_session();

// The trace level a session starts with: ZELKO_TRACE (0 to 127), else 0.
int trace_level_from_environment();

}  // namespace zelko::services
