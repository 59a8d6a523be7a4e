#pragma once
#include <string>
#include <utility>
#include <vector>

#include "framework/plugin.hpp"

namespace ostrel::fw {

// Base for plugins with a fixed namespace name and optional page scripts.
class NamedPlugin : public Plugin {
 public:
  explicit NamedPlugin(std::string name, std::vector<std::string> scripts = {})
      : name_(std::move(name)), scripts_(std::move(scripts)) {}
  std::string name() const override { return name_; }
  std::vector<std::string> page_scripts() const override { return scripts_; }

 private:
  std::string name_;
  std::vector<std::string> scripts_;
};

}  // namespace ostrel::fw
