// The pool behind AllocatePool and FreePool: every block it handed out is
// found again, whatever order blocks come and go in, and nothing else is.
#include "Firmware/Pool.h"
#include "Support/Describe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using host::fw::Pool;

TEST(Pool, FindsEveryBlockItHandedOutInAnyOrderOfFreeing) {
  Pool pool(std::nullopt);
  // Enough blocks for the table to grow several times over.
  constexpr std::size_t kBlocks = 1000;
  std::vector<VOID*> blocks(kBlocks);
  for (std::size_t i = 0; i < kBlocks; ++i) {
    ASSERT_EQ(pool.allocate(EfiBootServicesData, i % 50, &blocks[i]), EFI_SUCCESS);
  }
  std::vector<std::size_t> order(kBlocks);
  for (std::size_t i = 0; i < kBlocks; ++i) order[i] = i;
  std::ranges::shuffle(order, std::mt19937(13));
  // Free two thirds in a scrambled order: each block freed must still leave every other one findable.
  std::vector<bool> freed(kBlocks);
  for (std::size_t k = 0; k < 2 * kBlocks / 3; ++k) {
    const std::size_t i = order[k];
    ASSERT_EQ(pool.free(blocks[i]), EFI_SUCCESS) << i;
    EXPECT_EQ(pool.free(blocks[i]), EFI_INVALID_PARAMETER) << "freed twice: " << i;
    freed[i] = true;
  }
  const auto outstanding = pool.outstanding();
  std::vector<VOID*> expected;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < kBlocks; ++i) {
    if (freed[i]) continue;
    expected.push_back(blocks[i]);
    bytes += i % 50;
  }
  ASSERT_EQ(outstanding.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(outstanding[k].address, expected[k]) << k;
  EXPECT_EQ(pool.outstandingBytes(), bytes);
  for (std::size_t i = 0; i < kBlocks; ++i) {
    if (!freed[i]) {
      EXPECT_EQ(pool.free(blocks[i]), EFI_SUCCESS) << i;
    }
  }
  EXPECT_TRUE(pool.outstanding().empty());
  EXPECT_EQ(pool.outstandingBytes(), 0U);
}

TEST(Pool, HandsOutFilledBlocksAndRefusesWhatIsNotItsOwn) {
  Pool pool(100);
  VOID* block = nullptr;
  ASSERT_EQ(pool.allocate(EfiLoaderData, 60, &block), EFI_SUCCESS);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0U);
  const auto* bytes = static_cast<const unsigned char*>(block);
  EXPECT_TRUE(std::all_of(bytes, bytes + 60, [](unsigned char b) { return b == 0xAF; }));
  VOID* empty = nullptr;
  ASSERT_EQ(pool.allocate(EfiLoaderData, 0, &empty), EFI_SUCCESS);
  EXPECT_NE(empty, block);

  VOID* over = nullptr;
  EXPECT_EQ(pool.allocate(EfiLoaderData, 41, &over), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(pool.allocate(EfiConventionalMemory, 1, &over), EFI_INVALID_PARAMETER);
  EXPECT_EQ(pool.allocate(EfiLoaderData, 1, nullptr), EFI_INVALID_PARAMETER);

  int stranger = 0;
  EXPECT_EQ(pool.free(&stranger), EFI_INVALID_PARAMETER);
  EXPECT_EQ(pool.free(static_cast<unsigned char*>(block) + 8), EFI_INVALID_PARAMETER);
  EXPECT_EQ(pool.free(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(pool.outstanding().size(), 2U);
  EXPECT_EQ(pool.free(empty), EFI_SUCCESS);

  // A block given back and handed out again is filled afresh, never left as the image wrote it.
  std::fill_n(static_cast<unsigned char*>(block), 60, 0x11);
  EXPECT_EQ(pool.free(block), EFI_SUCCESS);
  VOID* again = nullptr;
  ASSERT_EQ(pool.allocate(EfiLoaderData, 60, &again), EFI_SUCCESS);
  bytes = static_cast<const unsigned char*>(again);
  EXPECT_TRUE(std::all_of(bytes, bytes + 60, [](unsigned char b) { return b == 0xAF; }));
  EXPECT_EQ(pool.outstanding().size(), 1U);
  EXPECT_EQ(pool.free(again), EFI_SUCCESS);
  EXPECT_EQ(pool.free(again), EFI_INVALID_PARAMETER);
}

// A block that takes the outstanding bytes exactly to the limit is handed out,
// one byte more is not: on the usual path and on the one for large blocks.
TEST(Pool, HandsOutBlocksUpToItsLimitExactly) {
  for (const std::size_t first : {std::size_t{60}, std::size_t{1} << 20}) {
    SCOPED_TRACE(first);
    const std::size_t limit = first + first / 2;
    Pool pool(limit);
    VOID* blocks[2] = {};
    ASSERT_EQ(pool.allocate(EfiLoaderData, first, &blocks[0]), EFI_SUCCESS);
    VOID* over = nullptr;
    EXPECT_EQ(pool.allocate(EfiLoaderData, limit - first + 1, &over), EFI_OUT_OF_RESOURCES);
    ASSERT_EQ(pool.allocate(EfiLoaderData, limit - first, &blocks[1]), EFI_SUCCESS);
    EXPECT_EQ(pool.outstandingBytes(), limit);
    EXPECT_EQ(pool.allocate(EfiLoaderData, 1, &over), EFI_OUT_OF_RESOURCES);
    for (VOID* block : blocks) EXPECT_EQ(pool.free(block), EFI_SUCCESS);
  }
}

// Blocks of every size class side by side, each written to its last byte:
// a block given a slot of another class would overlap a neighbour, and the
// pool's own guards would name it when the image's end is audited.
TEST(Pool, KeepsBlocksOfEverySizeClassApart) {
  Pool pool(std::nullopt);
  constexpr std::size_t kSizes[] = {0, 1, 112, 113, 128, 200, 642, 700, 4000, 70000, (1u << 20) - 40, (1u << 20) + 1};
  for (int round = 0; round < 3; ++round) {
    std::vector<VOID*> blocks;
    for (std::size_t i = 0; i < std::size(kSizes); ++i) {
      for (int copy = 0; copy < 2; ++copy) {
        VOID* block = nullptr;
        ASSERT_EQ(pool.allocate(EfiBootServicesData, kSizes[i], &block), EFI_SUCCESS) << kSizes[i];
        std::fill_n(static_cast<unsigned char*>(block), kSizes[i], static_cast<unsigned char>(i));
        blocks.push_back(block);
      }
    }
    for (std::size_t k = 0; k < blocks.size(); ++k) {
      const auto* bytes = static_cast<const unsigned char*>(blocks[k]);
      const std::size_t size = kSizes[k / 2];
      EXPECT_TRUE(std::all_of(bytes, bytes + size, [k](unsigned char b) { return b == k / 2; })) << size;
    }
    EXPECT_EQ(pool.audit(1, ""), std::nullopt);
    for (VOID* block : blocks) EXPECT_EQ(pool.free(block), EFI_SUCCESS);
    EXPECT_EQ(pool.audit(1, ""), std::nullopt);
  }
}

// A write to a freed block is found when its memory is about to be used
// again, however long it waited, and the block is handed out filled afresh.
TEST(Pool, FindsAWriteAfterFreeWhenTheBlockIsUsedAgain) {
  Pool pool(std::nullopt);
  VOID* freed = nullptr;
  ASSERT_EQ(pool.allocate(EfiBootServicesData, 642, &freed), EFI_SUCCESS);
  ASSERT_EQ(pool.free(freed), EFI_SUCCESS);
  static_cast<unsigned char*>(freed)[641] = 0;
  // Blocks of the same size come and go until the freed one is handed out again.
  bool reused = false;
  for (int i = 0; i < 1000 && !reused; ++i) {
    VOID* block = nullptr;
    ASSERT_EQ(pool.allocate(EfiBootServicesData, 642, &block), EFI_SUCCESS);
    reused = block == freed;
    const auto* bytes = static_cast<const unsigned char*>(block);
    EXPECT_TRUE(std::all_of(bytes, bytes + 642, [](unsigned char b) { return b == 0xAF; })) << i;
    ASSERT_EQ(pool.free(block), EFI_SUCCESS);
  }
  ASSERT_TRUE(reused);
  // Found outside any image, so an audit from depth 0 names it.
  const auto said = pool.audit(0, "");
  ASSERT_TRUE(said.has_value());
  EXPECT_NE(said->find("after it was freed"), std::string::npos) << *said;
  EXPECT_EQ(pool.audit(0, ""), std::nullopt);
}

// A write to a block that a child freed, found at the child's end while the
// block still waits to be used again, is named there and at no enclosing
// image's end after it.
TEST(Pool, NamesAWriteAfterFreeOnceAtTheEndOfTheImageThatMadeIt) {
  Pool pool(std::nullopt);
  pool.imageStarted("parent.efi");
  pool.imageStarted("child.efi");
  VOID* freed = nullptr;
  ASSERT_EQ(pool.allocate(EfiBootServicesData, 100, &freed), EFI_SUCCESS);
  ASSERT_EQ(pool.free(freed), EFI_SUCCESS);
  static_cast<unsigned char*>(freed)[0] = 0x11;
  pool.imageEnded();
  const auto child = pool.audit(2, "child.efi");
  ASSERT_TRUE(child.has_value());
  EXPECT_NE(child->find("after it was freed"), std::string::npos) << *child;
  pool.imageEnded();
  EXPECT_EQ(pool.audit(1, "parent.efi"), std::nullopt);
  EXPECT_EQ(pool.audit(0, ""), std::nullopt);
}

// Misuse of a block of the size every Print takes, once blocks of that size
// have come and gone for long enough that the calls take their usual path:
// each is still named, after the image that owned the block, and the pool
// hands out filled blocks afterwards.
TEST(Pool, NamesMisuseOnTheUsualPathToo) {
  constexpr std::size_t kSize = 642;
  struct Case {
    const char* name;
    std::ptrdiff_t at;  // from the block's start
    bool afterFree;
    const char* said;
  };
  const Case kCases[] = {
      {"one byte past the end", kSize, false, "wrote past the pool block it got at "},
      {"the last byte of the slot", 704 - 16 - 1, false, "wrote past the pool block it got at "},
      {"one byte before the start", -1, false, "wrote before the pool block it got at "},
      {"the first byte, once freed", 0, true, "wrote to the pool block at "},
      {"a byte of the slack, once freed", kSize + 8, true, "wrote to the pool block at "},
  };
  for (const Case& c : kCases) {
    Pool pool(std::nullopt);
    pool.imageStarted("probe.efi");
    const auto cycle = [&pool](VOID** block) {
      ASSERT_EQ(pool.allocate(EfiBootServicesData, kSize, block), EFI_SUCCESS);
      const auto* bytes = static_cast<const unsigned char*>(*block);
      EXPECT_TRUE(std::all_of(bytes, bytes + kSize, [](unsigned char b) { return b == 0xAF; }));
    };
    for (int i = 0; i < 1000; ++i) {
      VOID* block = nullptr;
      cycle(&block);
      ASSERT_EQ(pool.free(block), EFI_SUCCESS);
    }
    VOID* misused = nullptr;
    cycle(&misused);
    if (c.afterFree) {
      ASSERT_EQ(pool.free(misused), EFI_SUCCESS);
    }
    static_cast<unsigned char*>(misused)[c.at] = 0x11;
    if (!c.afterFree) {
      ASSERT_EQ(pool.free(misused), EFI_SUCCESS);
    }
    // Enough comes and goes for the freed block to be handed out again.
    for (int i = 0; i < 1000; ++i) {
      VOID* block = nullptr;
      cycle(&block);
      ASSERT_EQ(pool.free(block), EFI_SUCCESS);
    }
    pool.imageEnded();
    // Found while no image of the guard's ran, so an audit from depth 0 names it.
    const auto said = pool.audit(0, "probe.efi");
    ASSERT_TRUE(said.has_value()) << c.name;
    EXPECT_EQ(said->rfind(c.said, 0), 0U) << c.name << ": " << *said;
    EXPECT_NE(said->find("(642 bytes)"), std::string::npos) << c.name << ": " << *said;
    EXPECT_EQ(said->find(';'), std::string::npos) << c.name << ": said once, " << *said;
  }
}

// A block is its image's while that image runs: an image it started cannot
// free it, even one of the same name, on the usual path or not. What the
// host got, and what an image that has ended got (a child's exit data), is
// anyone's to free.
TEST(Pool, ABlockOfAnImageStillRunningBelowIsNotAnothersToFree) {
  for (const std::size_t size : {std::size_t{642}, std::size_t{1} << 20}) {
    for (const char* child : {"child.efi", "parent.efi"}) {
      SCOPED_TRACE(std::string(child) + ", " + std::to_string(size) + " bytes");
      Pool pool(std::nullopt);
      VOID* host = nullptr;
      ASSERT_EQ(pool.allocate(EfiBootServicesData, size, &host), EFI_SUCCESS);
      pool.imageStarted("parent.efi");
      VOID* parents = nullptr;
      ASSERT_EQ(pool.allocate(EfiBootServicesData, size, &parents), EFI_SUCCESS);
      pool.imageStarted(child);
      EXPECT_EQ(pool.free(parents), EFI_INVALID_PARAMETER);
      EXPECT_EQ(pool.free(host), EFI_SUCCESS);
      VOID* exitData = nullptr;
      ASSERT_EQ(pool.allocate(EfiBootServicesData, size, &exitData), EFI_SUCCESS);
      pool.imageEnded();
      EXPECT_EQ(pool.free(exitData), EFI_SUCCESS);
      EXPECT_EQ(pool.free(parents), EFI_SUCCESS) << "the parent's own, freed once";
      pool.imageEnded();
      const auto said = pool.audit(0, child);
      ASSERT_TRUE(said.has_value());
      EXPECT_EQ(*said, "freed the pool block at " + host::pointer(parents) + " (" + std::to_string(size) +
                           " bytes) of parent.efi, an image that started it");
      EXPECT_TRUE(pool.outstanding().empty());
    }
  }
}

}  // namespace
