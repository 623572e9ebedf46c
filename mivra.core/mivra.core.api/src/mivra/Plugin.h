#pragma once
// A reader of a foreign file type named in an `import`. The system ships none: callers register
// their own with a context, one per file extension.

#include <memory>
#include <string>
#include <vector>

#include "mivra/Error.h"
#include "mivra/Node.h"

namespace Mivra {

class Plugin {
public:
    // Reads the foreign source. `key` is the file's text or its path, as keyShouldBeSource()
    // says. An empty result means nothing was read. Problems may be reported into `errors`,
    // which is the context's reporter.
    virtual DocPtr parse(const std::string& key, std::shared_ptr<Import> import,
                         ErrorReporter& errors) = 0;
    // The extensions this plugin reads, leading dot included (".urdf").
    virtual std::vector<std::string> extensions() = 0;
    // A setting of the plugin's own; the system never calls it.
    virtual void setPrecision(int precision) = 0;
    // True when parse() expects the file's text, false when it expects the path.
    virtual bool keyShouldBeSource() = 0;
    virtual ~Plugin() = default;
};

}  // namespace Mivra
