/*
 * Opens the workgroup editor or the workgroup member dialog modally over the given data, returning
 * once it is closed.
 */
#include "workgroupediting.h"

#include "tmember.h"
#include "tworkgrp.h"

void EditWorkgroups(QWidget *parent, Tdsrc &data)
{
    TWorkgrp editor(data, parent);
    editor.exec();
}

void ShowWorkgroupMembers(QWidget *parent, Tdsrc &data)
{
    TMember members(data, parent);
    members.exec();
}
