/*
 * Sends one event to a sink that refuses it and one to the same sink once it accepts, showing that
 * the first is lost quietly and the second arrives with its invalid byte replaced.
 */
#include "infra/work/notify.hpp"

#include <gtest/gtest.h>

#include "support/recording_sink.hpp"

namespace glimmerfold::infra::work {
namespace {

using glimmerfold::testing::RecordingSink;

TEST(Notify, ARefusedEventIsDroppedAndTextStaysValid) {
  RecordingSink sink;
  sink.refuse(true);
  emit_notify(sink, "info", "SOME_CODE", "dropped");
  sink.refuse(false);
  emit_notify(sink, "info", "SOME_CODE", "bad \xff name: done");
  ASSERT_EQ(sink.events().size(), 1u);
  EXPECT_EQ(sink.events()[0].payload["message"], "bad \uFFFD name: done");
  EXPECT_NO_THROW((void)sink.events()[0].payload.dump());
}

}  // namespace
}  // namespace glimmerfold::infra::work
