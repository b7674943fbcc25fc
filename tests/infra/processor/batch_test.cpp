#include "infra/processor/batch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace glimmerfold::infra::processor {
namespace {

// A file larger than its share of the batch starts first (the largest of them first); the rest
// keep the queue's order, whatever their sizes.
TEST(StartOrder, FilesLargerThanTheirShareGoFirstAndTheRestKeepTheQueuesOrder) {
  struct Case {
    std::string label;
    std::vector<std::uint64_t> sizes;
    unsigned permits;
    std::vector<std::size_t> order;
  };
  const std::vector<Case> cases = {
      {"alike files", {5, 5, 5, 5}, 2, {0, 1, 2, 3}},
      {"mixed sizes, none above its share", {1, 3, 2, 4}, 2, {0, 1, 2, 3}},
      {"one large file near the end", {1, 1, 10, 1}, 2, {2, 0, 1, 3}},
      {"two large files, the larger first", {5, 1, 8, 1, 9}, 4, {4, 2, 0, 1, 3}},
      {"one permit", {1, 1, 10, 1}, 1, {0, 1, 2, 3}},
      {"empty files", {0, 0, 0}, 3, {0, 1, 2}},
      {"no files", {}, 4, {}},
  };
  for (const auto& c : cases) {
    std::vector<work::QueueItem> items;
    for (const auto size : c.sizes) {
      work::QueueItem item;
      item.size = size;
      items.push_back(std::move(item));
    }
    EXPECT_EQ(start_order(items, c.permits), c.order) << c.label;
  }
}

}  // namespace
}  // namespace glimmerfold::infra::processor
