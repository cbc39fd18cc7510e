// Lookup and decompression over the generated asset table.
#include "src/assets/asset_table.hpp"

#include <brotli/decode.h>

#include <memory>

namespace peltovarine {

// A nonzero size takes one decode call into a buffer of exactly that length; zero takes the
// growing loop below. The unique_ptr destroys the decoder on every return path.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored,
                                                           std::size_t size) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  const std::uint8_t* next_in = stored.data();
  std::size_t available_in = stored.size();
  if (size != 0) {
    // Growing the output costs reallocations and fresh pages: about half again the decoding.
    std::vector<std::uint8_t> out(size);
    std::uint8_t* next_out = out.data();
    std::size_t available_out = out.size();
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    // Success only says that the stream ended. Leftover input means trailing bytes, and leftover
    // output means a shorter stream than promised: 90 bytes decoded for a size of 100 leave
    // available_out at 10. A longer stream stops with a request for more output, which fails here
    // too.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || available_out != 0)
      return std::nullopt;
    return out;
  }

  std::vector<std::uint8_t> out;
  out.reserve(stored.size());
  for (;;) {
    // The decoder needs room for at least one byte, or the loop would make no progress. A 40-byte
    // input asks for a capacity of 40 first, then 64, then 128.
    if (out.size() == out.capacity()) out.reserve(out.capacity() < 64 ? 64 : out.capacity() * 2);
    const std::size_t used = out.size();
    out.resize(out.capacity());
    // Taken after the reserve and resize above, since a reallocation moves the buffer and would
    // leave an earlier pointer dangling.
    std::uint8_t* next_out = out.data() + used;
    std::size_t available_out = out.size() - used;
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    // Cuts off the part the decoder did not fill, so size again counts decoded bytes only: 128
    // with 28 unused becomes 100.
    out.resize(out.size() - available_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the stored value is not one stream.
        if (available_in != 0) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The decoder has advanced next_in and available_in, so the next pass resumes where this
        // one stopped.
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated: all input is consumed
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

const EmbeddedAsset* EmbeddedAssetTable::find(std::string_view key) const {
  // Both sizes are divisors in slot_of, so an empty table has to be answered before hashing.
  if (assets_.empty() || index_.displacements.empty()) return nullptr;
  const std::size_t slot =
      perfect_hash::slot_of(index_.hash_key, index_.displacements, assets_.size(), key);
  const EmbeddedAsset& candidate = assets_[slot];
  // Any text hashes to some slot, so an unknown key lands on another key's asset and only this
  // comparison rejects it.
  return candidate.key == key ? &candidate : nullptr;
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::get(std::string_view key) const {
  const EmbeddedAsset* asset = find(key);
  if (asset == nullptr) return std::nullopt;
  // The caller cannot tell an unknown key from a stream that fails to decode: both give nullopt.
  return brotli_decompress(asset->stored, asset->size);
}

void EmbeddedAssetTable::iterate(
    const std::function<void(std::string_view, std::span<const std::uint8_t>)>& visit) const {
  // Visits in slot order and hands over the compressed bytes, unlike get.
  for (const auto& asset : assets_) visit(asset.key, asset.stored);
}

std::vector<std::string> EmbeddedAssetTable::hashes(std::string_view key) const {
  // The shared script hashes come first for any key, even an unknown one. Hashes of each matching
  // document entry follow, and duplicates are kept.
  std::vector<std::string> result(script_hashes_.begin(), script_hashes_.end());
  for (const auto& document : document_hashes_) {
    if (document.document == key)
      result.insert(result.end(), document.hashes.begin(), document.hashes.end());
  }
  return result;
}

}  // namespace peltovarine
