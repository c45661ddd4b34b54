// Whether confidential procedures may appear, decided for the destination and the signed-on
// technologist against the real site directory, passwords file and catalogue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "module/access/confidentiality.h"
#include "module/access/result_filter.h"
#include "tests/integration/report/report_fixture.h"

namespace zelko::testing {
// Packed record fields are compared by value (unary +): gtest binds references to its
// arguments, and those fields may lie unaligned.

namespace {

// Tests the set-up that decides whether confidential procedures may appear, and the checks that
// rely on it. Check calls SetConCheckInfo, which returns 1 for allowed, 2 for withheld and 0 for
// failure, and leaves its decision in conCheckFlags and its message in GetConCheckMsg.
// CheckConProc and ModifyResultRecord work from that shared state, so a set-up has to come before
// them, and the next set-up replaces it.
class ConfidentialityCheckTest : public ReportTest {
 protected:
  void SetUp() override {
    printer_ok_ = Site("Secure printer", SITE_TYPE_PRINTER, SITE_CONFIDENTIAL_OK);
    printer_ = Site("Ward printer");
    fax_ = Site("Clinic FAX", SITE_TYPE_FAX);
    // Carries the attribute that opens a printer, to show that it does not open a display.
    display_ok_ = Site("Own screen", SITE_TYPE_DISPLAY, SITE_CONFIDENTIAL_OK);
    Technologist("CONF", RIGHT_CONFIDENTIAL, false);
    Technologist("PLN", 0, false);

    services::CatalogueBatch batch;
    auto proc = [&](uint16_t number, int type, uint32_t flags) {
      services::ProcedureDef def;
      def.number = number;
      def.code = "C" + std::to_string(number);
      def.name = "Procedure " + std::to_string(number);
      def.type = type;
      def.flags = flags;
      batch.procedures.push_back(def);
    };
    proc(101, PROC_TYPE_NUMERIC, 0);
    proc(102, PROC_TYPE_NUMERIC, PROC_CONFIDENTIAL);
    proc(103, PROC_TYPE_NUMERIC, 0);
    proc(300, PROC_TYPE_PANEL, 0);                  // 101, 102, 103
    proc(301, PROC_TYPE_PANEL, PROC_CONFIDENTIAL);  // its own bit only: 101, 103
    // 300 is a plain panel with a confidential member and 301 a confidential panel with plain
    // members, so a check that looked at the wrong flag would get both wrong.
    batch.panels = {{300, {101, 102, 103}}, {301, {101, 103}}};
    Catalogue(batch);
  }

  // SetConCheckInfo with the module's conventions: a handle of the caller, the passwords file
  // already open under the host.
  int Check(uint32_t site, const char* tech, bool own_handle = false, bool passwds_open = true) {
    SiteHandle sites = 0;
    if (!own_handle) {
      // ASSERT_EQ needs a function that returns void, so a failed open is recorded here and the
      // call below still goes ahead.
      EXPECT_EQ(site_open(&sites), 0);
    }
    // With own_handle a null pointer is passed and SetConCheckInfo has to manage without the
    // caller's handle.
    const int result =
        SetConCheckInfo(site, tech, own_handle ? nullptr : &sites, passwds_open, false);
    if (!own_handle) site_close(sites);
    return result;
  }

  // 0 means no destination to SetConCheckInfo, so a test relies on SetUp having filled these in.
  uint32_t printer_ok_ = 0, printer_ = 0, fax_ = 0, display_ok_ = 0;
};

// NONE is not a stored code: looking it up would give 0, as ZZZZ does below, so a result of 1 or 2
// shows that the site alone decided. In the last case the first four characters are blank, which
// counts as nobody signed on; reading further would find CONF and give 1.
TEST_F(ConfidentialityCheckTest, SiteAndTechnologistCombinations) {
  struct Case {
    const char* what;
    uint32_t site;
    const char* tech;
    int result;
    // Compared as a whole, so an unexpected bit fails too. A result of 1 comes with CON_DEST_OK or
    // CON_TECH_OK, which tells whether the site or the technologist gave the permission.
    uint32_t flags;
  } cases[] = {
      {"printer that may receive them, whoever is signed on", printer_ok_, "NONE", 1,
       CON_INIT | CON_DEST_OK},
      {"printer that may not: the technologist is not even looked up", printer_, "NONE", 2,
       CON_INIT},
      {"FAX site", fax_, "CONF", 2, CON_INIT},
      {"own display, technologist with the right", lab().display_site(), "CONF", 1,
       CON_INIT | CON_USERDISP | CON_TECH_OK},
      {"own display, technologist without it", lab().display_site(), "PLN ", 2,
       CON_INIT | CON_USERDISP},
      {"own display, nobody signed on", lab().display_site(), "    ", 2, CON_INIT | CON_USERDISP},
      {"a display's own attributes do not count", display_ok_, "PLN ", 2, CON_INIT | CON_USERDISP},
      {"no destination and nobody signed on fails closed", 0, "    ", 2, CON_INIT | CON_USERDISP},
      {"no destination, technologist with the right", 0, "CONF", 1,
       CON_INIT | CON_USERDISP | CON_TECH_OK},
      {"no destination, technologist without it", 0, "PLN ", 2, CON_INIT | CON_USERDISP},
      {"only the first four characters are the code", lab().display_site(), "    CONF", 2,
       CON_INIT | CON_USERDISP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Who opened the sites and the passwords file must not affect the answer, so each case runs in
    // all four combinations.
    for (bool own_handle : {false, true}) {
      for (bool passwds_open : {true, false}) {
        EXPECT_EQ(Check(c.site, c.tech, own_handle, passwds_open), c.result);
        EXPECT_EQ(conCheckFlags, c.flags);
        EXPECT_STREQ(GetConCheckMsg(), "");
        EXPECT_EQ(ConfidentialAllowed(), c.result == 1);
      }
    }
  }
}

TEST_F(ConfidentialityCheckTest, FailuresNameTheirCauseAndLeaveTheStateUninitialised) {
  EXPECT_EQ(Check(lab().display_site(), "ZZZZ"), 0);
  EXPECT_STREQ(GetConCheckMsg(), "SetConCheckInfo(): Invalid tech code");
  EXPECT_EQ(conCheckFlags & CON_INIT, 0u);
  EXPECT_EQ(Check(0, "ZZZZ", false, false), 0) << "no destination looks the code up too";
  EXPECT_STREQ(GetConCheckMsg(), "SetConCheckInfo(): Invalid tech code");

  for (bool own_handle : {false, true}) {
    // CONF is a valid code, so the failure can come from the site alone. The message pads the
    // number to eight characters.
    EXPECT_EQ(Check(0x3E7, "CONF", own_handle), 0);
    EXPECT_STREQ(GetConCheckMsg(), "SetConCheckInfo(): Invalid sites_unique [     3E7]");
  }

  // The filter refuses to work on a failed set-up rather than use an earlier answer.
  ResultRecord record = {};
  // 102 is confidential, so a filter that did run would have an entry to remove; the count of 1
  // afterwards shows the record was left alone.
  record.entry_count = 1;
  record.entries[0].proc_number = 102;
  EXPECT_EQ(ModifyResultRecord(&record, nullptr), 0);
  EXPECT_STREQ(GetConCheckMsg(), "ModifyResultRecord(): SetConCheckInfo not initialized");
  EXPECT_EQ(+record.entry_count, 1);
  EXPECT_EQ(CheckConProc(102, nullptr), 0);
  EXPECT_STREQ(GetConCheckMsg(), "CheckConProc(): SetConCheckInfo not initialized");

  // The unknown code does no harm here because a printer's answer needs no technologist, and the
  // old message must be gone.
  EXPECT_EQ(Check(printer_, "ZZZZ"), 2) << "the next set-up starts afresh";
  EXPECT_STREQ(GetConCheckMsg(), "");
}

// The passwords file belongs to the host: its buffer is bound again after the lookup, also
// when the lookup fails.
TEST_F(ConfidentialityCheckTest, HostsPasswordsBufferIsBoundAgain) {
  // The fill gives the buffer a known content, so a record read into it by the lookup would show.
  TechPasswordRecord host_buffer;
  std::memset(&host_buffer, '#', sizeof host_buffer);
  for (const char* tech : {"CONF", "ZZZZ"}) {
    passwds_bind(&host_buffer);
    // The user's own display is used because it makes the set-up look the technologist up; a
    // printer would not touch the passwords file.
    Check(lab().display_site(), tech);
    void* bound = nullptr;
    passwds_bound(&bound);
    EXPECT_EQ(bound, &host_buffer) << tech;
    EXPECT_EQ(host_buffer.signon_name[0], '#') << "never overwritten";
  }
}

TEST_F(ConfidentialityCheckTest, TraceFlagFollowsTheCaller) {
  SiteHandle sites = 0;
  ASSERT_EQ(site_open(&sites), 0);
  // Called directly, since the Check helper always passes false for the trace argument.
  EXPECT_EQ(SetConCheckInfo(printer_, "    ", &sites, true, true), 2);
  EXPECT_EQ(conCheckFlags, CON_INIT | CON_TRACE);
  site_close(sites);
}

TEST_F(ConfidentialityCheckTest, CheckConProcForSingleProceduresAndPanels) {
  // A withholding set-up is needed first: under an allowing one CheckConProc answers 2 for
  // everything, as the end of this test shows.
  ASSERT_EQ(Check(printer_, "    "), 2);
  ProcHandle catalogue = 0;
  ASSERT_EQ(proc_open(&catalogue), 0);
  for (ProcHandle* handle : {static_cast<ProcHandle*>(nullptr), &catalogue}) {
    EXPECT_EQ(CheckConProc(101, handle), 2);
    // The numbers run the other way from SetConCheckInfo: here 1 means withhold and 2 means the
    // procedure may be shown, while 0 is still a failure.
    EXPECT_EQ(CheckConProc(102, handle), 1);
    EXPECT_EQ(CheckConProc(300, handle), 1) << "a confidential member withholds the panel";
    EXPECT_EQ(CheckConProc(301, handle), 2) << "the panel's own bit does not count";
    EXPECT_EQ(CheckConProc(999, handle), 0);
    EXPECT_STREQ(GetConCheckMsg(), "CheckConProc(): Invalid Procno [3E7]");
    EXPECT_EQ(CheckConProc(0, handle), 0);
    EXPECT_STREQ(GetConCheckMsg(), "CheckConProc(): Invalid Procno [0]");
  }
  // The caller's handle stays open and usable.
  EXPECT_EQ(proc_select(catalogue, 101), 0);
  proc_close(catalogue);

  // Replaces the withholding set-up, so the same calls for 102 and 999 now give 2 instead of 1 and
  // 0.
  ASSERT_EQ(Check(printer_ok_, "    "), 1);
  EXPECT_EQ(CheckConProc(102, nullptr), 2) << "an unrestricted destination sees everything";
  EXPECT_EQ(CheckConProc(999, nullptr), 2) << "without even asking the catalogue";
}

}  // namespace
}  // namespace zelko::testing
