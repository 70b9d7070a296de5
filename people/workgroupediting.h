#pragma once

class QWidget;
class Tdsrc;

// Opens the workgroup editor for one modal use.
void EditWorkgroups(QWidget *parent, Tdsrc &data);

// Opens the workgroup member dialog for one modal use.
void ShowWorkgroupMembers(QWidget *parent, Tdsrc &data);
