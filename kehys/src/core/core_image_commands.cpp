// The image and resources plug-ins: pages make images from RGBA pixels, PNG bytes or (local
// pages only) a PNG file, read them back by resource id, and close them.
#include <array>
#include <filesystem>
#include <fstream>

#include "core_arguments.hpp"

namespace kehys::core {

namespace {

Result<Json> store(CommandCall& call, CoreEnvironment& environment, Result<RgbaImage> image,
                   std::string_view key) {
  if (!image) return std::unexpected(args::invalid_argument(call, key, image.error().message));
  return Json(environment.images.add(call.window.label(), std::move(*image)));
}

Result<Json> new_image(CommandCall& call, CoreEnvironment& environment) {
  auto rgba = required_bytes(call, "rgba");
  if (!rgba) return std::unexpected(rgba.error());
  auto width = required_unsigned(call, "width");
  if (!width) return std::unexpected(width.error());
  auto height = required_unsigned(call, "height");
  if (!height) return std::unexpected(height.error());
  if (*width > kMaxImageSide || *height > kMaxImageSide)
    return std::unexpected(args::invalid_argument(
        call, *width > kMaxImageSide ? "width" : "height",
        "the image is larger than " + std::to_string(kMaxImageSide) + " pixels on a side"));
  RgbaImage image{static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height),
                  std::move(*rgba)};
  if (auto valid = check_rgba(image); !valid)
    return std::unexpected(args::invalid_argument(call, "rgba", valid.error().message));
  return store(call, environment, std::move(image), "rgba");
}

Result<Json> from_bytes(CommandCall& call, CoreEnvironment& environment) {
  if (const auto* raw = std::get_if<RawBody>(&call.body))
    return store(call, environment, decode_png(*raw), "bytes");
  auto bytes = required_bytes(call, "bytes");
  if (!bytes) return std::unexpected(bytes.error());
  return store(call, environment, decode_png(*bytes), "bytes");
}

Result<Json> from_path(CommandCall& call, CoreEnvironment& environment) {
  // A remote page must not read local files, whatever the grant says.
  if (!call.local_origin)
    return std::unexpected(Error("command `" + call.name +
                                 "` is refused: only pages of the local application origin may "
                                 "read local files"));
  auto path = args::required_text(call, "path");
  if (!path) return std::unexpected(path.error());
  if (!path_is_absolute(*path))
    return std::unexpected(args::invalid_argument(call, "path", "the path is not absolute"));
  std::error_code error;
  auto size = std::filesystem::file_size(*path, error);
  if (error)
    return std::unexpected(
        args::invalid_argument(call, "path", "cannot read `" + *path + "`: " + error.message()));
  if (size > kMaxImageBytes)
    return std::unexpected(args::invalid_argument(call, "path", "the file is too large"));
  std::ifstream in(*path, std::ios::binary);
  std::vector<std::uint8_t> bytes(size);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
    return std::unexpected(args::invalid_argument(call, "path", "cannot read `" + *path + "`"));
  return store(call, environment, decode_png(bytes), "path");
}

Result<std::shared_ptr<const RgbaImage>> image_of(const CommandCall& call,
                                                  CoreEnvironment& environment) {
  auto id = required_unsigned(call, "rid");
  if (!id) return std::unexpected(id.error());
  auto image = environment.images.get(call.window.label(), *id);
  if (!image)
    return std::unexpected(args::invalid_argument(
        call, "rid", "no image with resource id " + std::to_string(*id) + " in this window"));
  return image;
}

void new_command(CommandCall& call, CoreEnvironment& environment) {
  reply(call, new_image(call, environment));
}

void from_bytes_command(CommandCall& call, CoreEnvironment& environment) {
  reply(call, from_bytes(call, environment));
}

void from_path_command(CommandCall& call, CoreEnvironment& environment) {
  reply(call, from_path(call, environment));
}

void rgba_command(CommandCall& call, CoreEnvironment& environment) {
  auto image = image_of(call, environment);
  if (!image) {
    call.responder.reject_text(image.error().display());
    return;
  }
  call.responder.resolve(Json((*image)->rgba));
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
  } else if (!environment.images.close(call.window.label(), *id)) {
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
