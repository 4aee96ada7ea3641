// The XML layer: every XML file of the program is read, edited and written
// through these classes. Values are named by XPath expressions relative to a
// context node; a missing value reads as absent, never as an error. Code above
// this layer never calls libxml2 itself.
//
// The layer's diagnostics are single lines on standard output. libxml2's own
// errors stay on standard error, one line each in the library's wording.
#pragma once

#include <cstdint>
#include <cstdio>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include "runtime/wstr.h"

// Expressions, element names and values: UTF-8 text.
class xpathstr : public ustr
{
public:
    xpathstr() = default;
    xpathstr(const xpathstr&) = default;
    xpathstr(const wstr& sText) : ustr(sText) {}
    xpathstr(const wchar_t* pText) : ustr(pText) {}
    // UTF-8 bytes as they are.
    xpathstr(const char* szUtf8) : ustr(szUtf8) {}
    xpathstr(const ustr& sUtf8) : ustr(sUtf8) {}

    xpathstr& operator=(const xpathstr&) = default;
};

class xpathitt;

// An XPath evaluation context; its current node is where relative
// expressions start. Deleting it never frees the node or the document.
class xpathcontext
{
public:
    // Throws std::bad_alloc when libxml2 cannot make the context.
    explicit xpathcontext(xmlNodePtr pNode);
    virtual ~xpathcontext();
    xpathcontext(const xpathcontext&) = delete;
    xpathcontext& operator=(const xpathcontext&) = delete;

    // False with an empty text when the value is absent (no node, an empty
    // string, 0 or NaN). An empty element is present with an empty text.
    bool GetText(const xpathstr& sExpr, wstr& sOut);
    bool GetTextA(const xpathstr& sExpr, xpathstr& sOut);
    // Stores the value as literal text in the first node of expr, making the
    // missing elements (and a final attribute) of a simple path on the way.
    bool SetValue(const xpathstr& sExpr, const xpathstr& sValue);
    // A new iterator over the node set (possibly empty); null when expr fails
    // or is not a node set.
    xpathitt* Select(const xpathstr& sExpr);
    // A new context on the first node, making a simple path's missing
    // elements; null unless that node is an element.
    xpathcontext* SelectOne(const xpathstr& sExpr);
    // Unlinks and frees every node of the set; false unless expr gave a node set.
    bool Delete(const xpathstr& sExpr);

    xmlNodePtr GetNode() const;
    // Unlinks and frees the current node; afterwards only delete the context.
    void DeleteNode();
    bool AddTextChild(const xpathstr& sName, const xpathstr& sText);
    xpathcontext* AddChild(const xpathstr& sName, const xpathstr& sText);
    bool SetAttribute(const xpathstr& sName, const xpathstr& sValue);
    xpathcontext* Clone() const;

protected:
    // Evaluates with the current node kept as it was.
    xmlXPathObjectPtr Eval(const char* szExpr);
    void MoveTo(xmlNodePtr pNode);

private:
    bool GetString(const xpathstr& sExpr, xmlXPathObjectPtr& pResult);
    xmlNodePtr AppendElement(const xpathstr& sName, const xpathstr& sText);

    xmlXPathContextPtr m_pCtx;
};

// The node set of one evaluation; the iterator is a context on the node at
// the index. The set is a snapshot: do not delete its nodes while iterating.
class xpathitt : public xpathcontext
{
public:
    // Takes ownership of the result object.
    xpathitt(xmlNodePtr pOrigin, xmlXPathObjectPtr pResult);
    ~xpathitt() override;

    int32_t GetCount() const;
    bool IsValid() const { return m_iIndex >= 0 && m_iIndex < GetCount(); }
    void First();
    void Next();

private:
    xmlXPathObjectPtr m_pResult;
    int32_t m_iIndex = 0;
};

// An owned document with a context on the document node.
class xpathdoc : public xpathcontext
{
public:
    ~xpathdoc() override;

    // Null when the file is missing or not well-formed.
    static xpathdoc* Load(const char* szPath);
    static xpathdoc* LoadW(const wstr& sPath);
    // Parses at most u64Budget bytes from the stream's position; the stream stays open.
    static xpathdoc* LoadStream(FILE* pStream, uint64_t u64Budget);
    static xpathdoc* LoadMemory(const void* pData, size_t uSize);
    // Version "1.0" with one root element; throws std::bad_alloc on failure.
    static xpathdoc* Create(const xpathstr& sRootName);
    // Takes ownership of a parsed document (null gives null).
    static xpathdoc* Attach(xmlDocPtr pDoc);
    // A new context on an element or document node; null for no node.
    static xpathcontext* GetContext(xmlNodePtr pNode);

    // Indented, in the document's own encoding or UTF-8. A file is written
    // to a temporary beside it, flushed and renamed over the old one: a
    // failure returns false and leaves the old file as it was.
    bool Save(const char* szPath);
    bool SaveW(const wstr& sPath);
    // Bytes written, -1 on failure, 0 when no output buffer could be made.
    int32_t SaveStream(FILE* pStream);

    xmlDocPtr GetDoc() const { return m_pDoc; }

private:
    explicit xpathdoc(xmlDocPtr pDoc);

    xmlDocPtr m_pDoc;
};

// An XPath string literal for the text (quoted, or a concat() expression
// when it holds both kinds of quote).
wstr XPathLiteral(const wchar_t* pText);
ustr XPathLiteralA(const char* szText);

// libxml2 I/O callbacks over stdio streams.
struct xmlreadsource {
    FILE* pStream;
    uint64_t u64Remaining;
};
int XmlReadCallback(void* pSource, char* pBuffer, int iLen);
int XmlWriteCallback(void* pStream, const char* pBuffer, int iLen);

// The options every document from outside is parsed with: blank text nodes
// dropped, no network, no entity substitution, no DTD loading.
int XmlParseOptions();

// Routes libxml2's errors of the calling thread to one line each on
// standard error. Every entry point of the layer calls it.
void XmlInstallErrorHandler();
