#pragma once

#include <QVariant>

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace qox::kit {

// Named one-way conversions from a model value to what a widget property takes (text, image,
// Boolean). An invalid QVariant is "no result".
class ValueTransformerRegistry {
  public:
    using Transformer = std::function<QVariant(const std::any& value)>;

    static ValueTransformerRegistry& shared();

    void add(const std::string& name, Transformer transformer);
    bool contains(const std::string& name) const;
    std::optional<Transformer> find(const std::string& name) const;
    // The transformed value; an unknown name is logged and gives no result.
    QVariant transform(const std::string& name, const std::any& value) const;

  private:
    std::map<std::string, Transformer> transformers_;
};

}  // namespace qox::kit
