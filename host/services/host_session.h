// The HostContext the host hands to Appstart, and the records it points to, built from the
// current installation's settings and kept for the life of the station: the signed-on
// technologist, the station profile, the module's names, the host's message texts and the
// screen library number the station uses from the last sign-on on.
#pragma once

#include <memory>
#include <string>

#include "platform/host_context.h"

namespace zelko::services {

class HostSession {
 public:
  // Needs a current installation; builds the context from its settings.
  HostSession();
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  HostContext* context() { return &context_; }
  StationProfile& station() { return station_; }
  TechnologistRecord& technologist() { return technologist_; }
  HostOptions& options() { return options_; }
  ModuleNames& names() { return names_; }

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
  friend void session_library_changed(int);
};

// The session the HostContext callbacks report to; null when none.
HostSession* current_session();

}  // namespace zelko::services
