#pragma once
// Records filled for the writer's and the reader's tests.

#include <genicam_gen/node_description.h>

namespace genicam_gen::test {

// Every field of the common part, each with a value of its own.
inline void fill_common(node_desc_base& r)
{
    r.NameSpace = name_space::Standard;
    r.MergePriority = merge_priority::High;
    r.ExposeStatic = yes_no::No;
    r.Extension = {{"Key", "v"}, {"Empty", ""}};
    r.ToolTip = "tt";
    r.Description = "d";
    r.DisplayName = "dn";
    r.Visibility = visibility::Guru;
    r.DocuURL = "u";
    r.IsDeprecated = yes_no::Yes;
    r.EventID = 0xABC;
    r.pIsImplemented = "imp";
    r.pIsAvailable = "av";
    r.pIsLocked = "lk";
    r.pBlockPolling = "bp";
    r.ImposedAccessMode = access_mode::RO;
    r.pError = {"e1", "e2"};
    r.pAlias = "al";
    r.pCastAlias = "ca";
}

} // namespace genicam_gen::test
