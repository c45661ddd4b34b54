/*
 * Builds an HL7 v2 feed in memory by a fixed rule and answers questions about which of its
 * messages were stored. The constructor derives each time, order number and value from the
 * message's index, with nothing random. The other methods only read messages_ and name a message
 * by its index there, its place. text() and write() turn places into file contents. places() turns
 * control ids read back after an import into places, which first_ones() can then judge.
 */
#include "tests/faults/result_feed.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

#include "tests/support/setup_failure.h"

namespace zelko::testing {
namespace {

struct Test {
  const char* code;
  const char* name;
  const char* units;
  const char* range;
  // Where the generated values start; it is independent of the range text, which is only printed.
  double low;
};
constexpr Test kTests[] = {{"GLU", "Glucose", "mmol/L", "3.9-6.1", 3.0},
                           {"K", "Potassium", "mmol/L", "3.5-5.1", 2.5},
                           {"NA", "Sodium", "mmol/L", "135-145", 128.0}};

// MSH-7 and OBR-7: from 1 March 2026, a minute a message.
std::string message_time(size_t i) {
  // For i = 1500 this gives day 2, hour 1, minute 0: 20260302010000. Days wrap after 28, so times
  // repeat from message 40320 on.
  char text[24];
  std::snprintf(text, sizeof text, "202603%02zu%02zu%02zu00", 1 + i / 1440 % 28, i / 60 % 24,
                i % 60);
  return text;
}

std::string observation(size_t set_id, const Test& test, size_t seed, char status) {
  // Adds 0.0 to 7.8 in steps of 0.2. For glucose, seed 7 gives 4.4 and flag N; seed 16 gives 6.2,
  // above 3.0 + 3.0, and flag H.
  const double value = test.low + static_cast<double>(seed % 40) / 5.0;
  const double high = test.low + 3.0;
  char text[200];
  std::snprintf(text, sizeof text, "OBX|%zu|NM|%s^%s||%.1f|%s|%s|%s|||%c\r", set_id, test.code,
                test.name, value, test.units, test.range, value > high ? "H" : "N", status);
  return text;
}

// A visit's messages, by their step: which order each sends (by the step that ordered it), its
// results' status, and how many results.
struct Step {
  size_t order;
  char status;
  size_t results;
};
constexpr Step kSteps[] = {
    {0, 'F', 3},  // an order with its final results
    {1, 'P', 2},  // an order with preliminary results
    {2, 'F', 3},  // another final one
    {1, 'F', 2},  // the preliminary results made final
    {2, 'C', 2},  // two of the final results corrected
};
constexpr size_t kVisitLength = std::size(kSteps) + 1;  // and an ADT message

}  // namespace

// patients must not be zero, as visits are dealt out to them by remainder.
ResultFeed::ResultFeed(size_t messages, size_t patients) {
  for (size_t i = 0; i < messages; ++i) {
    const size_t visit = i / kVisitLength;
    const size_t patient = visit % patients;
    const std::string id = "M" + std::to_string(i);
    const std::string msh = "MSH|^~\\&|LIS|MAIN|ZELKO|LAB|" + message_time(i) + "||";
    const std::string pid = "PID|1||MRN" + std::to_string(patient) + "||Doe" +
                            std::to_string(patient) + "^Ann^B||19800101|" +
                            (patient % 2 ? "F" : "M") + "\r";
    if (i % kVisitLength == std::size(kSteps)) {  // now and then a message that is no result
      messages_.push_back({msh + "ADT^A08|" + id + "|P|2.5\r" + pid, id, false});
      continue;
    }
    const Step& step = kSteps[i % kVisitLength];
    // This is also the index of the message that first sent the order. Message 9 is visit 1, step
    // 3, so its order is 1 * 6 + 1 = 7: it resends L7 from message 7, with that message's OBR-7
    // time.
    const size_t order = visit * kVisitLength + step.order;
    const std::string obr = "OBR|1||L" + std::to_string(order) + "|PANEL|||" + message_time(order) +
                            "|||||||||DR" + std::to_string(visit % 7) + "^Doctor" +
                            std::to_string(visit % 7) + "\r";
    std::string text = msh + "ORU^R01|" + id + "|P|2.5\r" + pid + obr;
    for (size_t k = 0; k < step.results; ++k) {
      // The seed includes i, so a resent order carries new values: glucose in L7 is 4.8 in message
      // 7 and 7.6 in message 9.
      text += observation(k + 1, kTests[k], i * 7 + k * 3, step.status);
    }
    messages_.push_back({text, id, true});
  }
}

std::vector<size_t> ResultFeed::all() const {
  std::vector<size_t> out(messages_.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = i;
  return out;
}

std::string ResultFeed::text(const std::vector<size_t>& messages) const {
  std::string out;
  for (size_t i : messages) out += messages_.at(i).text + "\n";
  return out;
}

void ResultFeed::write(const std::filesystem::path& file,
                       const std::vector<size_t>& messages) const {
  // Binary mode keeps the carriage returns and newlines as text() made them.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text(messages);
  if (!out) setup_failure("cannot write " + file.string());
}

std::optional<std::vector<size_t>> ResultFeed::places(
    const std::vector<std::string>& control_ids) const {
  std::map<std::string, size_t> place;
  for (size_t i = 0; i < messages_.size(); ++i) place[messages_[i].control_id] = i;
  std::vector<size_t> out;
  for (const std::string& id : control_ids) {
    const auto found = place.find(id);
    // One unknown id voids the whole answer.
    if (found == place.end()) return std::nullopt;
    out.push_back(found->second);
  }
  std::sort(out.begin(), out.end());
  return out;
}

size_t ResultFeed::result_messages() const {
  return static_cast<size_t>(
      std::count_if(messages_.begin(), messages_.end(), [](const Message& m) { return m.result; }));
}

bool ResultFeed::first_ones(const std::vector<size_t>& stored) const {
  std::vector<bool> in(messages_.size(), false);
  // One past the last stored result message. Places {0, 1, 2, 3, 4, 6} pass, because 5 is an ADT
  // message; {0, 2} fail, because 1 is missing; an empty list passes.
  size_t end = 0;
  for (size_t i : stored) {
    if (!messages_.at(i).result) continue;
    in[i] = true;
    end = std::max(end, i + 1);
  }
  for (size_t i = 0; i < end; ++i) {
    if (messages_[i].result && !in[i]) return false;
  }
  return true;
}

}  // namespace zelko::testing
