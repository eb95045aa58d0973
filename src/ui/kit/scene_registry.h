#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <string>

namespace qox::kit {

// Scenes by storyboard and scene identifier ("LoginStoryboardID", "LoginViewController").
// Factories capture the collaborators their scene needs when they are registered.
class SceneRegistry {
  public:
    using Factory = std::function<QWidget*(QWidget* parent)>;

    static SceneRegistry& shared();

    // A later registration under the same identifiers replaces the earlier one.
    void add(const std::string& storyboard, const std::string& scene, Factory factory);
    // Another identifier for a scene ("Protocol" for "Protocols").
    void addAlias(const std::string& storyboard, const std::string& alias,
                  const std::string& scene);
    bool contains(const std::string& storyboard, const std::string& scene) const;

    // The new scene, owned by `parent`; none (logged) when nothing is registered or the
    // factory made nothing.
    QWidget* instantiate(const std::string& storyboard, const std::string& scene,
                         QWidget* parent = nullptr) const;

    void clear();

  private:
    using Key = std::pair<std::string, std::string>;
    const Factory* find(const Key& key) const;

    std::map<Key, Factory> factories_;
    std::map<Key, std::string> aliases_;
};

}  // namespace qox::kit
