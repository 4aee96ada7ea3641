// The blank page: a black full-screen stack that the page manager makes
// and deletes but never shows.
#pragma once

#include <memory>

#include "winman/control.h"
#include "winman/simplecontrols.h"

class noadapg : public controlstack
{
public:
    noadapg();
    ~noadapg() override;

private:
    std::unique_ptr<controlfill> m_pFill;
};
