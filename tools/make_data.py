#!/usr/bin/env python3
"""Writes the shipped driver catalogue (res/data/Driver.kv) and one default
configuration per 3-wire model (res/data/Default/<model>.json).

The catalogue lists 4-wire models (PowerID 1-99) and 3-wire models
(PowerID 1000-1099) chosen so that every information field and every optional
function appears both present and absent, some 3-wire flags by omission.
Its last element carries PowerID 0, as a downloaded catalogue does.

Run from the repository root: python3 tools/make_data.py
"""
import json
import math
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "res", "data")

FOUR_WIRE = [
    # PowerID, name, volts, min mA, max mA, min-output limits (%), ONTime, StartCounter, TemperatureEvent
    (1, "KV-040W-4W", 54, 350, 1050, 1.0, 10.0, True, True, True),
    (2, "KV-060W-4W", 54, 500, 1400, 1.0, 10.0, True, False, False),
    (5, "KV-100W-4W", 56, 700, 2100, 5.0, 10.0, False, False, False),
    (12, "KV-150W-4W", 57, 1050, 3500, 2.0, 20.0, False, True, True),
]

# Feature flags of the 3-wire models; None means the key is left out (reads as 0).
THREE_WIRE = [
    (1000, "KV-075W-3W", 54, 350, 1400, 1.0, 10.0, (True, True, True),
     dict(ISP_Enable=True, OTP_Enable=True, ExNTC_Enable=True, LightSensor_Enable=True, SW_Enable=True,
          TimerDimming_Enable=True, EOL_Enable=True, CLO_Enable=True)),
    (1001, "KV-120W-3W", 56, 700, 2450, 1.0, 10.0, (True, False, False),
     dict(ISP_Enable=True, OTP_Enable=True, ExNTC_Enable=False, LightSensor_Enable=True, SW_Enable=False,
          TimerDimming_Enable=True, EOL_Enable=False, CLO_Enable=False)),
    (1004, "KV-200W-3W", 57, 1400, 4200, 5.0, 10.0, (False, True, False),
     dict(ISP_Enable=None, OTP_Enable=False, ExNTC_Enable=None, LightSensor_Enable=None, SW_Enable=True,
          TimerDimming_Enable=None, EOL_Enable=True, CLO_Enable=True)),
]

FLAG_KEYS = ["ISP_Enable", "OTP_Enable", "ExNTC_Enable", "LightSensor_Enable", "SW_Enable",
             "TimerDimming_Enable", "EOL_Enable", "CLO_Enable"]


def model_element(pid, name, volts, lo, hi, pmin, pmax, info):
    return {
        "PowerID": pid,
        "ModelName": name,
        "MaxOutVoltage_V": volts,
        "MinOutputCurrent_mA": lo,
        "MaxOutputCurrent_mA": hi,
        "MinOutPutPercent_MinLimit": pmin,
        "MinOutPutPercent_MaxLimit": pmax,
        "ONTime": info[0],
        "StartCounter": info[1],
        "TemperatureEvent": info[2],
    }


def ntc_resistance(celsius, beta=3950, r25=10000):
    return int(r25 * math.exp(beta * (1.0 / (celsius + 273.15) - 0.0033540164346805303)) + 0.5) & 0xFFFF


def default_config(pid, name, lo, hi, flags):
    current = (lo + hi) // 2
    # Derating on the internal temperature (bit 0) is on from the factory where
    # the model has it; the other functions start switched off.
    ex = 1 if flags.get("OTP_Enable") else 0
    cfg = {
        "00_PowerID": pid,
        "01_ModelName": name,
        "02_OutputCurrent_x1mA[0]": current,
        "03_OutputCurrent_x1mA[1]": current,
        "04_ExFunCtrl": ex,
        "Curve_CurveSel": 0,
        "Curve_MaxDimmerThreshold_x10mV": 890,
        "Curve_MinDimmerThreshold_x10mV": 100,
        "Curve_MinOutputPercent": 10,
        "Curve_DimtoOFF": 1,
        "Curve_DriverOnThreshold_x10mV": 70,
        "Curve_DriverOffThreshold_x10mV": 50,
        "OTP_StartDerate": 90 + 60,
        "OTP_EndDerate": 110 + 60,
        "OTP_Reductionlevel": 50,
        "OTP_AutoRecovery": 1,
        "NTC_StartDerateRes": ntc_resistance(70),
        "NTC_EndDerateRes": ntc_resistance(90),
        "NTC_ShutDownRes": ntc_resistance(105),
        "NTC_Reductionlevel": 50,
        "NTC_NTCExInfo": 3,
        "NTC_NTCSensorBeta": 3950,
        "NTC_NTCSensorR25": 10000,
        "LS_ShutdownLevel": 6000,
        "LS_StartupLevel": 4000,
        "LS_HysteresisTime": 30,
        "TimerDim_DimMode": 0,
        "TimerDim_AverageOnTimeEnable": 0,
        "TimerDim_AverageOnTime": 120,
        "TimerDim_MidnightOffset": 0,
        "CLO_ExpectedLEDlife": 50000 * 3600,
        "CLO_Startintensity": 80,
        "CLO_LEDburningTime": 0,
    }
    for i, level in enumerate([10000, 7500, 5000, 2500, 10000]):
        cfg["SW_SegxLevel[%d]" % i] = level
    for i, level in enumerate([100, 80, 60, 50, 70, 100]):
        cfg["TimerDim_SegLevel[%d]" % i] = level
    for i, minutes in enumerate([240, 120, 240, 120, 60]):
        cfg["TimerDim_SegHoldTime[%d]" % i] = minutes
    for i in range(5):
        cfg["TimerDim_SegFadeTime[%d]" % i] = 30
    return cfg


def dump(obj):
    return json.dumps(obj, indent="\t", separators=(",", " : "), sort_keys=True, ensure_ascii=False) + "\n"


def main():
    sub = [model_element(*m[:7], m[7:10]) for m in FOUR_WIRE]
    for pid, name, volts, lo, hi, pmin, pmax, info, flags in THREE_WIRE:
        element = model_element(pid, name, volts, lo, hi, pmin, pmax, info)
        for key in FLAG_KEYS:
            if flags[key] is not None:
                element[key] = flags[key]
        sub.append(element)
    sub.append({"PowerID": 0})
    catalogue = {"Vendor": "Korvani", "SubFolder": sub}
    with open(os.path.join(ROOT, "Driver.kv"), "w", newline="\n") as f:
        f.write(json.dumps(catalogue, indent="\t", separators=(",", " : "), ensure_ascii=False) + "\n")

    os.makedirs(os.path.join(ROOT, "Default"), exist_ok=True)
    for pid, name, volts, lo, hi, pmin, pmax, info, flags in THREE_WIRE:
        with open(os.path.join(ROOT, "Default", name + ".json"), "w", newline="\n") as f:
            f.write(dump(default_config(pid, name, lo, hi, flags)))


if __name__ == "__main__":
    main()
