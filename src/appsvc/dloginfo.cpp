// Stand-in: drops what the service sends until the service-information
// module replaces this file.
#include "appsvc/dloginfo.h"

namespace datalog {

void OnMessage(std::unique_ptr<xpathdoc> pDoc)
{
    pDoc.reset();
}

void UpdateLanguage() {}

} // namespace datalog
