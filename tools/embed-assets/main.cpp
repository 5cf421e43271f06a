// Turns a built front-end folder into a C++ source holding the asset table: every file as one
// Brotli stream (22-bit window), its path under the folder with a leading "/", its MIME type
// and its decoded size. The program keeps no uncompressed copy.
//
// usage: vakr-embed-assets <dist folder> <output .cpp>

#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace std::literals;

namespace {

struct File {
    std::string path;  // "/assets/index.js"
    std::string mime;
    std::string data;
};

bool read_whole(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    out = std::move(buffer).str();
    return static_cast<bool>(in) || in.eof();
}

// Well-formed UTF-8 without NUL bytes counts as text.
bool valid_utf8_text(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t extra = 0;
        if (c == 0)
            return false;
        if (c >= 0x80) {
            if ((c >> 5) == 0x6) {
                extra = 1;
            } else if ((c >> 4) == 0xe) {
                extra = 2;
            } else if ((c >> 3) == 0x1e) {
                extra = 3;
            } else {
                return false;
            }
        }
        if (i + extra >= bytes.size() && extra > 0)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) >> 6) != 0x2)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

// The type from the extension; other kinds of file are told by their content.
std::string mime_for(const std::string& name, std::string_view data) {
    static const std::pair<std::string_view, std::string_view> by_extension[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".webp", "image/webp"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
        {".map", "application/json"},
        {".wasm", "application/wasm"},
    };
    std::string extension = fs::path(name).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [ext, mime] : by_extension) {
        if (extension == ext)
            return std::string(mime);
    }
    if (data.starts_with("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (data.starts_with("\0\1\0\0"sv) || data.starts_with("OTTO"))
        return "font/ttf";
    if (data.starts_with("<!DOCTYPE html") || data.starts_with("<html")) {
        return "text/html; charset=utf-8";
    }
    if (valid_utf8_text(data))
        return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

constexpr int k_window_bits = 22;

// The window size a stream declares in its first bits, or 0 when they are not a valid header.
int declared_window_bits(std::string_view stream) {
    if (stream.empty())
        return 0;
    const auto first = static_cast<unsigned char>(stream[0]);
    if ((first & 1) == 0)
        return 16;
    if (const int n = (first >> 1) & 7; n != 0)
        return 17 + n;
    const int m = (first >> 4) & 7;
    return m == 1 ? 0 : (m == 0 ? 17 : 8 + m);
}

bool compress(const std::string& in, std::string& out) {
    if (in.empty()) {
        // The library writes an empty input with its smallest window; every stored stream
        // declares the same window: 22 bits, then ISLAST and ISLASTEMPTY.
        out = "\x3b";
        return true;
    }
    std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
    if (size == 0)
        size = in.size() + 1024;
    out.resize(size);
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, k_window_bits, BROTLI_MODE_GENERIC, in.size(),
                               reinterpret_cast<const uint8_t*>(in.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        return false;
    }
    out.resize(size);
    // The library falls back to a stream of another window when its output would not fit.
    return declared_window_bits(out) == k_window_bits;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: vakr-embed-assets <dist folder> <output .cpp>\n";
        return 2;
    }
    const fs::path root = argv[1];
    std::error_code ec;
    if (!fs::is_regular_file(root / "index.html", ec)) {
        std::cerr << "vakr-embed-assets: " << root.string()
                  << " holds no index.html; build the front-end first\n";
        return 1;
    }

    std::vector<File> files;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        File file;
        file.path = "/" + fs::relative(it->path(), root).generic_string();
        if (!read_whole(it->path(), file.data)) {
            std::cerr << "vakr-embed-assets: cannot read " << it->path().string() << "\n";
            return 1;
        }
        file.mime = mime_for(file.path, file.data);
        files.push_back(std::move(file));
    }
    if (ec) {
        std::cerr << "vakr-embed-assets: cannot list " << root.string() << ": " << ec.message()
                  << "\n";
        return 1;
    }
    std::sort(files.begin(), files.end(),
              [](const File& a, const File& b) { return a.path < b.path; });

    std::ostringstream out;
    out << "// Generated by vakr-embed-assets from the built front-end; do not edit.\n"
           "#include \"desktop/embedded_assets.h\"\n\n"
           "namespace vakr::desktop {\nnamespace {\n\n";
    std::size_t stored_total = 0, decoded_total = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string stored;
        if (!compress(files[i].data, stored)) {
            std::cerr << "vakr-embed-assets: cannot compress " << files[i].path << "\n";
            return 1;
        }
        stored_total += stored.size();
        decoded_total += files[i].data.size();
        out << "// " << files[i].path << "\nconst unsigned char asset_" << i << "[] = {";
        for (std::size_t k = 0; k < stored.size(); ++k) {
            if (k % 20 == 0)
                out << "\n   ";
            out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(stored[k])) << ',';
        }
        out << "\n};\n\n";
        files[i].data = std::to_string(files[i].data.size());  // keep only the decoded size
    }
    out << "const AssetEntry entries[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "    {" << quoted(files[i].path) << ", " << quoted(files[i].mime) << ", {asset_" << i
            << ", sizeof asset_" << i << "}, " << files[i].data << "},\n";
    }
    out << "};\n\n}  // namespace\n\n"
           "std::span<const AssetEntry> embedded_asset_entries() { return entries; }\n\n"
           "}  // namespace vakr::desktop\n";

    // Write through a temporary file so that an interrupted run leaves no half source behind.
    const fs::path target = argv[2];
    const fs::path temporary = target.string() + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << out.str();
        if (!file.flush()) {
            std::cerr << "vakr-embed-assets: cannot write " << temporary.string() << "\n";
            return 1;
        }
    }
    fs::rename(temporary, target, ec);
    if (ec) {
        std::cerr << "vakr-embed-assets: cannot write " << target.string() << ": " << ec.message()
                  << "\n";
        return 1;
    }
    std::cout << "vakr-embed-assets: " << files.size() << " files, " << stored_total
              << " stored bytes for " << decoded_total << " decoded bytes\n";
    return 0;
}
