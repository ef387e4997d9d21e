// Build-time generator of the program's compiled-in data:
//   embed page <input.html> <output.cpp> <symbol>   Brotli-compressed page bytes
//   embed icon <input.png>  <output.cpp> <symbol>   raw 8-bit RGBA pixels, not premultiplied
//   embed text <input>      <output.cpp> <symbol>   the file's bytes as they are
#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "embed: cannot read " << path << "\n";
    std::exit(1);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> compress(const std::vector<unsigned char>& input) {
  size_t size = BrotliEncoderMaxCompressedSize(input.size());
  std::vector<unsigned char> out(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_TEXT, input.size(), input.data(),
                             &size, out.data())) {
    std::cerr << "embed: Brotli compression failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

std::vector<unsigned char> rgba_pixels(const char* path, int& width, int& height) {
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(path, &error);
  if (!loaded) {
    std::cerr << "embed: " << (error ? error->message : path) << "\n";
    std::exit(1);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  g_object_unref(loaded);
  width = gdk_pixbuf_get_width(pixbuf);
  height = gdk_pixbuf_get_height(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<unsigned char> out;
  for (int y = 0; y < height; ++y) {
    out.insert(out.end(), pixels + y * stride, pixels + y * stride + width * 4);
  }
  g_object_unref(pixbuf);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: embed page|icon|text <input> <output.cpp> <symbol>\n";
    return 2;
  }
  std::string mode = argv[1];
  std::vector<unsigned char> bytes;
  std::string extra;
  if (mode == "page") {
    bytes = compress(read_file(argv[2]));
  } else if (mode == "text") {
    bytes = read_file(argv[2]);
  } else if (mode == "icon") {
    int width = 0, height = 0;
    bytes = rgba_pixels(argv[2], width, height);
    extra = "extern const unsigned " + std::string(argv[4]) + "Width = " + std::to_string(width) +
            ";\nextern const unsigned " + std::string(argv[4]) +
            "Height = " + std::to_string(height) + ";\n";
  } else {
    std::cerr << "embed: unknown mode " << mode << "\n";
    return 2;
  }
  std::ofstream out(argv[3]);
  out << "// Generated at build time from " << argv[2] << "; do not edit.\n"
      << "#include <cstddef>\n\nnamespace corv::context::generated {\n\n"
      << "extern const unsigned char " << argv[4] << "[" << bytes.size() << "] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    out << (i % 16 == 0 ? "\n  " : " ") << static_cast<unsigned>(bytes[i]) << ",";
  }
  out << "\n};\nextern const std::size_t " << argv[4] << "Size = " << bytes.size() << ";\n"
      << extra << "\n}  // namespace corv::context::generated\n";
  return out ? 0 : 1;
}
