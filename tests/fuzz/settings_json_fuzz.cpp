// Loads arbitrary text into a property map over the AVI writer's settings description (its port
// bound to memory), unlocked and locked, and checks the loading rules of load_rules.h; a broken
// rule stops the fuzzer. The map is the writer's but for the writer itself, so that the fuzzing
// build compiles no image pipeline; the table of hostile texts in tests/videowriter_avi checks the
// same rules on the writer.

#include "genicam_gen/settings_description_text.h"
#include "impl/log.h"
#include "memory_port.h"
#include "property_map/load_rules.h"

#include <common/logging.h>
#include <genicam/document.h>
#include <genicam/nodes.h>
#include <property_map/PropertyMapImpl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

namespace {

using namespace GenICam;

class settings_backend final : public zt5::impl::GenICamBackend
{
public:
    settings_backend()
    {
        const std::string& xml = genicam_gen::settings_text::expected_description;
        doc_ = create_genicam_doc(std::as_bytes(std::span(xml)), 0);
        static_cast<void>(static_cast<IPort*>(doc_->find_node("Encoder", node_type::Port))->bind(&memory_, 0));
    }
    IGenICamDoc& document() override { return *doc_; }

private:
    // The settings' two registers: the format at 0 (4 bytes), the Bayer flag at 4 (1 byte).
    zt5::test::memory_port<8> memory_;
    std::unique_ptr<IGenICamDoc> doc_;
};

class settings_map final : public zt5::impl::PropertyMapImpl,
                           public std::enable_shared_from_this<zt5::impl::PropertyMapImpl>
{
public:
    using PropertyMapImpl::PropertyMapImpl;
    std::weak_ptr<zt5::c_interface::IPropertyMap> weak_ref() override { return weak_from_this(); }
};

std::shared_ptr<zt5::c_interface::IPropertyMap> make_map(bool locked)
{
    auto map = std::make_shared<settings_map>(std::make_shared<settings_backend>());
    auto* lock = static_cast<IBoolean*>(map->find_node("EncoderParamsLocked"));
    static_cast<void>(lock->set_val(locked, 0));
    return map;
}

void discard(const std::source_location&, int, const std::string&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Messages are formatted (their arguments come from the input), then dropped.
    GenICam::impl::set_log_sink(&discard, GenICam::impl::log_level_info);
    zt5::impl::shutdown_logging();

    const std::string broken = zt5::test::check_load_rules(std::as_bytes(std::span(data, size)), &make_map);
    if (!broken.empty()) {
        std::fprintf(stderr, "%s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
