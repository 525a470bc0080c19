// dma_setting.hpp
//
// The DMA settings file: DMA login requires "./dma_setting.json" in the working directory to
// exist and to hold one JSON document in UTF-8. Its content is not used, nor kept.
//
// Thread safety: pure functions (they read the file system only).
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace sdk_core {

inline constexpr std::string_view kDmaSettingPath = "./dma_setting.json";

// Succeeds when the file at `path` can be read and holds one JSON document in UTF-8. Fails with
// records::DmaError FileOpenFail holding `path` when it cannot be opened, DmaFileReadError when
// it cannot be read or is not UTF-8, and the JSON reader's JsonSyntaxError (not wrapped) when it
// is not JSON.
[[nodiscard]] Result<void> check_dma_setting_file(const std::string& path);

}  // namespace sdk_core
