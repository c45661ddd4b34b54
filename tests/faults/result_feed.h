// A results feed made by a rule, for the import's fault tests: visits of a few hundred patients,
// each visit three orders of two or three results from a doctor (one of them preliminary), then
// the preliminary results made final and two results of another order corrected, and an ADT
// message that the import skips. The same size gives the same feed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelko::testing {

class ResultFeed {
 public:
  explicit ResultFeed(size_t messages, size_t patients = 200);

  size_t size() const { return messages_.size(); }
  std::vector<size_t> all() const;
  size_t result_messages() const;  // those the import stores
  // The messages given by their places, in their order, as a file holds them.
  std::string text(const std::vector<size_t>& messages) const;
  void write(const std::filesystem::path& file, const std::vector<size_t>& messages) const;
  void write(const std::filesystem::path& file) const { write(file, all()); }

  // The places of the messages with these MSH-10s, in order; nullopt when one is not the feed's.
  std::optional<std::vector<size_t>> places(const std::vector<std::string>& control_ids) const;
  // Whether the result messages among them are every one before some point and none after it,
  // as an import that writes a file's messages in order leaves them.
  bool first_ones(const std::vector<size_t>& stored) const;

 private:
  struct Message {
    std::string text;
    std::string control_id;  // MSH-10
    bool result = true;      // an ORU^R01, which the import stores
  };
  std::vector<Message> messages_;
};

}  // namespace zelko::testing
