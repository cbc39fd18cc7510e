// The image and resources plug-ins: pages make images from RGBA pixels, PNG bytes or (local
// pages only) a PNG file, read them back by resource id, and close them. Each window's images
// hold a bounded number of pixels, and go with the document that made them; decoding, encoding
// and copying pixels run on the blocking pool.
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "core_arguments.hpp"
#include "kehys/json/json_bytes.hpp"
#include "kehys/runtime/runtime.hpp"

namespace kehys::core {

namespace {

// Makes an image under its claim on the blocking pool, where decoding and copying pixels take
// nothing from the UI thread, and answers from there. The call's part of its view's budget goes
// with it until the answer is out.
void make_image(CommandCall& call, CoreEnvironment& environment, ImageTable::Claim claim,
                std::string key, std::move_only_function<Result<RgbaImage>()> make) {
  async_runtime().spawn_blocking([name = call.name, images = environment.images,
                                  claim = std::move(claim), key = std::move(key),
                                  make = std::move(make), responder = std::move(call.responder),
                                  share = call.share]() mutable {
    auto image = make();
    if (!image) {
      responder.reject_text("invalid argument `" + key + "` for command `" + name +
                            "`: " + image.error().message);
      return;
    }
    auto id = images->add(std::move(claim), std::move(*image));
    if (!id) return responder.reject_text(id.error().message);
    responder.resolve(*id);
  });
}

// Sets the pixels aside in the calling window, or refuses the call.
std::optional<ImageTable::Claim> claim_pixels(CommandCall& call, CoreEnvironment& environment,
                                              std::uint64_t pixels) {
  auto claim = environment.images->claim(call.window.label(), pixels);
  if (!claim) {
    call.responder.reject_text(claim.error().message);
    return std::nullopt;
  }
  return std::move(*claim);
}

void new_command(CommandCall& call, CoreEnvironment& environment) {
  auto width = required_unsigned(call, "width");
  if (!width) return call.responder.reject_text(width.error().display());
  auto height = required_unsigned(call, "height");
  if (!height) return call.responder.reject_text(height.error().display());
  if (auto size = check_size(*width, *height); !size) {
    const bool height_wrong = *height == 0 || *height > kMaxImageSide;
    const char* key = height_wrong && *width != 0 && *width <= kMaxImageSide ? "height" : "width";
    return call.responder.reject_text(
        args::invalid_argument(call, key, size.error().message).display());
  }
  auto rgba = take_bytes(call, "rgba");
  if (!rgba) return call.responder.reject_text(rgba.error().display());
  RgbaImage image{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height),
                  std::move(*rgba)};
  if (auto valid = check_rgba(image); !valid)
    return call.responder.reject_text(
        args::invalid_argument(call, "rgba", valid.error().message).display());
  auto claim = claim_pixels(call, environment, std::uint64_t{image.width} * image.height);
  if (!claim) return;
  make_image(
      call, environment, std::move(*claim), "rgba",
      [image = std::move(image)]() mutable -> Result<RgbaImage> { return std::move(image); });
}

void from_bytes_command(CommandCall& call, CoreEnvironment& environment) {
  Result<std::vector<std::uint8_t>> bytes;
  if (auto* raw = std::get_if<RawBody>(&call.body)) {
    bytes = std::move(*raw);
  } else {
    bytes = take_bytes(call, "bytes");
    if (!bytes) return call.responder.reject_text(bytes.error().display());
  }
  // The header says how many pixels the image will hold before a byte is decoded.
  auto size = png_size(*bytes);
  if (!size)
    return call.responder.reject_text(
        args::invalid_argument(call, "bytes", size.error().message).display());
  auto claim = claim_pixels(call, environment, std::uint64_t{size->first} * size->second);
  if (!claim) return;
  make_image(call, environment, std::move(*claim), "bytes",
             [bytes = std::move(*bytes)] { return decode_png(bytes); });
}

void from_path_command(CommandCall& call, CoreEnvironment& environment) {
  // A remote page must not read local files, whatever the grant says.
  if (!call.local_origin)
    return call.responder.reject_text("command `" + call.name +
                                      "` is refused: only pages of the local application origin "
                                      "may read local files");
  auto path = args::required_text(call, "path");
  if (!path) return call.responder.reject_text(path.error().display());
  if (!path_is_absolute(*path))
    return call.responder.reject_text(
        args::invalid_argument(call, "path", "the path is not absolute").display());
  // The file is read and its header checked off the UI thread too; the pixels are claimed then.
  async_runtime().spawn_blocking([call_name = call.name, window = call.window.label(),
                                  images = environment.images, path = std::move(*path),
                                  responder = std::move(call.responder),
                                  share = call.share]() mutable {
    const auto refuse = [&](const std::string& reason) {
      responder.reject_text("invalid argument `path` for command `" + call_name + "`: " + reason);
    };
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error) return refuse("cannot read `" + path + "`: " + error.message());
    if (size > kMaxImageFileBytes) return refuse("the file is too large");
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(size);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
      return refuse("cannot read `" + path + "`");
    auto header = png_size(bytes);
    if (!header) return refuse(header.error().message);
    auto claim = images->claim(window, std::uint64_t{header->first} * header->second);
    if (!claim) return responder.reject_text(claim.error().message);
    auto image = decode_png(bytes);
    if (!image) return refuse(image.error().message);
    auto id = images->add(std::move(*claim), std::move(*image));
    if (!id) return responder.reject_text(id.error().message);
    responder.resolve(*id);
  });
}

Result<std::shared_ptr<const RgbaImage>> image_of(const CommandCall& call,
                                                  CoreEnvironment& environment) {
  auto id = required_unsigned(call, "rid");
  if (!id) return std::unexpected(id.error());
  auto image = environment.images->get(call.window.label(), *id);
  if (!image)
    return std::unexpected(args::invalid_argument(
        call, "rid", "no image with resource id " + std::to_string(*id) + " in this window"));
  return image;
}

void rgba_command(CommandCall& call, CoreEnvironment& environment) {
  auto image = image_of(call, environment);
  if (!image) return call.responder.reject_text(image.error().display());
  // The reply's text is counted with the call's own until it is out; copied and written on the
  // blocking pool.
  async_runtime().spawn_blocking([image = std::move(*image), responder = std::move(call.responder),
                                  share = call.share]() mutable {
    if (share && !share->grow(byte_array_text_size((*image).rgba)))
      return responder.reject_text(too_much_in_flight(share->limit()));
    responder.resolve(Json::binary((*image).rgba));
  });
}

void size_command(CommandCall& call, CoreEnvironment& environment) {
  auto image = image_of(call, environment);
  if (!image) {
    call.responder.reject_text(image.error().display());
    return;
  }
  call.responder.resolve(to_json(PhysicalSize{(*image)->width, (*image)->height}));
}

void close_command(CommandCall& call, CoreEnvironment& environment) {
  auto id = required_unsigned(call, "rid");
  if (!id) {
    call.responder.reject_text(id.error().display());
  } else if (!environment.images->close(call.window.label(), *id)) {
    call.responder.reject_text(
        args::invalid_argument(call, "rid",
                               "no resource with id " + std::to_string(*id) + " in this window")
            .display());
  } else {
    call.responder.resolve(nullptr);
  }
}

// {command, handler, in the set `default`}
constexpr auto kImageCommands = std::to_array<CoreCommand>({
    {"from_bytes", from_bytes_command, true},
    {"from_path", from_path_command, true},
    {"new", new_command, true},
    {"rgba", rgba_command, true},
    {"size", size_command, true},
});
constexpr auto kImageDefault =
    std::to_array<std::string_view>({"new", "from_bytes", "from_path", "rgba", "size"});

constexpr auto kResourcesCommands = std::to_array<CoreCommand>({{"close", close_command, true}});
constexpr auto kResourcesDefault = std::to_array<std::string_view>({"close"});

}  // namespace

CorePlugin image_plugin() {
  return {"image", kImageCommands, kImageDefault};
}

CorePlugin resources_plugin() {
  return {"resources", kResourcesCommands, kResourcesDefault};
}

}  // namespace kehys::core
