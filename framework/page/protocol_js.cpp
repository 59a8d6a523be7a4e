// Writes the page script's `PROTOCOL` object from framework/ipc_protocol.hpp, as JSON into the file
// named by its argument; the build substitutes it into framework/page/ipc.js. The names are the header's.
#include <fstream>

#include <nlohmann/json.hpp>

#include "framework/ipc_protocol.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  namespace p = ostrel::fw::protocol;
  const nlohmann::ordered_json protocol = {
      {"scheme_url", p::scheme_url},
      {"header",
       {{"invoke_key", p::header::invoke_key},
        {"transport", p::header::transport},
        {"binary_key", p::header::binary_key},
        {"args", p::header::args},
        {"body_size", p::header::body_size},
        {"upload_id", p::header::upload_id}}},
      {"transport", {{"body", p::transport::body}, {"bridge", p::transport::bridge}, {"json", p::transport::json}}},
      {"type", {{"bytes", p::type::bytes}, {"json", p::type::json}, {"held", p::type::held}}},
      {"bridge_above", p::bridge_above},
      {"bridge_global", p::bridge_global},
      {"bridge_version", p::bridge_version},
  };
  std::ofstream out(argv[1]);
  out << protocol.dump() << '\n';
  return out ? 0 : 1;
}
