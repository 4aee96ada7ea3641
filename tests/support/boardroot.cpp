/*
 * Sets KELVRO_ROOT to a temp folder for the object's life, reloading hostenv after each change,
 * and writes or removes system.xml there before each SysCfgLoad.
 */
#include "boardroot.h"

#include <cstdlib>
#include <unistd.h>

#include "linux/linuxsyscfg.h"
#include "runtime/hostenv.h"

boardroot::boardroot()
{
    setenv("KELVRO_ROOT", m_dir.Path().c_str(), 1);
    hostenv::Reload();
}

boardroot::~boardroot()
{
    SysCfgFree();
    unsetenv("KELVRO_ROOT");
    hostenv::Reload();
}

void boardroot::Load(const std::string& sBody)
{
    LoadRaw("<?xml version=\"1.0\"?>\n<system>" + sBody + "</system>\n");
}

void boardroot::LoadRaw(const std::string& sText)
{
    m_dir.Write("var/system.xml", sText);
    SysCfgLoad();
}

void boardroot::LoadMissing()
{
    // The result is ignored, so a file that was never written is fine.
    unlink(m_dir.File("var/system.xml").c_str());
    SysCfgLoad();
}
