// The configuration panels: the sensor configuration, product parameter,
// output file and record mode panels, and the communication set-up panel.
//
// The panels are the live configuration: a control's value is the field's
// value, there is no second copy and no apply step (config/LiveConfiguration.h
// reads and writes them as plain values). The rules below keep the
// dependent controls (visibility, dimming, the sensors' blocks on the chart
// pages and the main window) in line with the values.
#pragma once

#include "config/Configuration.h"

class QAction;
class QWidget;

namespace tavex {

// Gives the panels' selectors their entries and the text fields their
// capacities, then wires the controls and close boxes to their callbacks
// (start-up). The try-to-connect button and the product parameter panel's
// close box reach into other parts of the station and are wired by the
// application.
void ConnectConfigPanels();

// Rules; every one acts on all eight sensors unless a sensor is named.
void ApplySensorEnable(int sensor);
void UpdateSensorNames();
void ApplyFixedSetvalue();
void ApplyFixedTolerance();
void ApplyResetEnable();
void CopySetvaluesToDisplays();
void CopyTolerancesToDisplays();
void UpdateLinkDisplays();
void ApplyProtocolVisibility();
void ApplyProductParameterEnable();
void ApplySaveDataEnable();
void ApplyFilenameAutomatic();
void ApplyFilenameManual();
void ApplyRecordMode();
void ApplyConfProtocol();
void AssignCommSettingsToSensor();
// All of the rules, in order, after a load and at start-up.
void RefreshConfigDependents();

// Configure menu: shows the chosen panel as a modal pop-up.
void CBF_MenuBarConfigure(QAction *item);

// Close boxes of the panels. The product parameter panel closes with the
// reminder below as well, after the application has closed the TCP/IP
// conversations (CloseWithSaveReminder).
int CBF_SENSCONFP();
int CBF_OUTPUTP();
int CBF_RECCONFP();
int CBF_COMCONFP();

// Reminds the operator to save, then takes the pop-up panel down.
int CloseWithSaveReminder(QWidget *panel);

// Control callbacks (commit events).
int CBF_CbEnableSensor(int sensor);
int CBF_StringInsNameSensors(int sensor);
int CBF_CbFixSetvalueSensors();
int CBF_CbFixTolSensors();
int CBF_CbEnaResetSensors();
int CBF_EditSetvalueSensors();
int CBF_EditTolSensors();
int CBF_ButtonSelComSens(int sensor);
int CBF_CbEnaProParas();
int CBF_StringProdPara(int parameter);
int CBF_CbEnaSaveData();
int CBF_CbEnaOutPathAuto();
int CBF_CbEnaOutPathMan();
int CBF_ButtonSelOutDir();
int CBF_EditSelectDataRec();
int CBF_EditConfComProtocol();
int CBF_StringConfIpAdress();
int CBF_ButtonAssignConSetToSensor();

// Texts of the panels.
inline constexpr char ForbiddenSignsWarning[] = "Don't use the signs / \\ : . * ? \" < > |";
inline constexpr char SaveReminder[] =
    "Configuration datas have been recognised. \nDo not forget to save the configurations to file.";

} // namespace tavex
