// A compact one-line print of a parse tree for tests: an inner node is Name(children), a leaf
// with text is NAME:text, a keyword leaf is its NAME and a punctuation leaf its character in
// double quotes; siblings are separated by one blank. Names are the kinds' string-table texts.
#pragma once

#include <string>

#include "sql/parse_node.h"

inline std::string PrsDumpTree(const ParseNode* first) {
    std::string out;
    for (const ParseNode* n = first; n; n = n->next) {
        if (n != first) out += ' ';
        if (n->kind < 255) {
            out += '"';
            out += static_cast<char>(n->kind);
            out += '"';
        } else {
            char name[64] = {};
            PrsSymbolName(n->kind, name, sizeof(name));
            out += name[0] ? name : std::to_string(n->kind);
        }
        if (n->child) {
            out += '(' + PrsDumpTree(n->child) + ')';
        } else if (n->text && n->text[0] && n->kind != kKindVoid) {
            out += ':';
            out += n->text;
        }
    }
    return out;
}
