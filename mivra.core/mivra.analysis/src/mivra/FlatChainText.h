#pragma once
// The dotted text of a flat member chain (MemberAccess::toFlatString), handed down the chain.
// Visits that look a.b.c up and, when nothing is found, go on to the receiver a.b would each
// walk and join the whole chain again: quadratic in its length. The visit of a.b.c hands its
// text, cut short by its last name, to the visit of a.b that follows at once.

#include <string>

#include "mivra/Expressions.h"

namespace Mivra {

class FlatChainText {
public:
    // Whether the access is flat: known without a walk when its text was handed down.
    bool isFlat(const MemberAccess& access) const {
        return m_for == &access || access.isFlat();
    }
    // The text of a flat access: the one handed down to it, else joined anew.
    std::string take(const MemberAccess& access) {
        if (m_for != &access) return access.toFlatString(false);
        m_for = nullptr;
        return std::move(m_text);
    }
    // Hands the text of a flat access down to its receiver when that is a member access, which
    // must be visited next; `drop` is called once that visit is over.
    void handDown(const MemberAccess& access, std::string text) {
        const Expression* receiver = access.getReceiver().get();
        if (!receiver || !receiver->isMemberAccess()) return;
        text.resize(text.size() - 1 - access.getMemberName().size());
        m_text = std::move(text);
        m_for = static_cast<const MemberAccess*>(receiver);
    }
    void drop() { m_for = nullptr; }

private:
    const MemberAccess* m_for = nullptr;
    std::string m_text;
};

}  // namespace Mivra
