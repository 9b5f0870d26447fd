#pragma once
// The compressed plan container in which a site plan travels and is cached:
// one zlib stream whose inflated bytes are blocks of {Int8 tag, Int64 LE
// length, length data bytes}; tag 0 carries the plan document. Both the
// inflation and every block length are bounded by what is really there, so a
// hostile or damaged container ends in an error, never in a hang or an
// exhausted memory.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Exceptions.h"

// A container that cannot be read: broken zlib data, inflated data over the
// cap, a block length outside its data.
class EPlanContainerError : public Exception {
 public:
  using Exception::Exception;
};

// The most bytes a container may inflate to.
inline constexpr size_t kPlanInflateCap = size_t{256} << 20;

// Inflates one zlib stream (with header) completely. Raises
// EPlanContainerError for a corrupt or truncated stream or when the result
// would exceed Cap bytes.
std::string InflateCapped(std::string_view compressed, size_t cap = kPlanInflateCap);

// The data of the first block with Tag in Blocks (inflated bytes); nullopt
// when there is none. A block length below 0 or beyond the bytes left, or a
// block header cut short, raises EPlanContainerError.
std::optional<std::string_view> FindStreamBlock(std::string_view blocks, uint8_t tag);

// The container's plan document: nullopt for an empty container or one
// without a tag-0 block. Raises EPlanContainerError as above.
std::optional<std::string> ExtractPlanDocument(std::string_view container, size_t cap = kPlanInflateCap);

// A container of the given blocks, compressed (for the designer side and
// tests).
std::string MakePlanContainer(const std::string& blocks);
// One block.
std::string PlanBlock(uint8_t tag, std::string_view data);
