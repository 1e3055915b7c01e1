# powershell completion for {{PROGRAM_PADDED}} -*- shell-script -*-
#
# At each Tab press after {{PROGRAM}}, the program itself is asked what may follow:
# "{{PROGRAM}} {{REQUEST}} <words typed so far>" prints one candidate per line ("value" or
# "value<TAB>description") and then a line ":N", N being the directive bits that say what to do
# besides offering the candidates.

function __{{PROGRAM}}_debug {
    if ($env:BASH_COMP_DEBUG_FILE) {
        "$args" | Out-File -Append -FilePath "$env:BASH_COMP_DEBUG_FILE"
    }
}

# Makes a value safe to insert on the command line: a backtick before each character that
# PowerShell would otherwise read as syntax or as a word break.
filter __{{PROGRAM}}_escapeStringWithSpecialChars {
    $_ -replace '(\s|#|@|\$|;|,|''|\{|\}|\(|\)|"|`|\||<|>|&)', '`$1'
}

Register-ArgumentCompleter -CommandName '{{PROGRAM}}' -ScriptBlock {
    param(
        $WordToComplete,
        $CommandAst,
        $CursorPosition
    )

    $ShellCompDirectiveError = 1
    $ShellCompDirectiveNoSpace = 2
    $ShellCompDirectiveNoFileComp = 4
    $ShellCompDirectiveFilterFileExt = 8
    $ShellCompDirectiveFilterDirs = 16

    # The command line up to the cursor.
    $Command = "$($CommandAst.CommandElements)"
    __{{PROGRAM}}_debug ""
    __{{PROGRAM}}_debug "========= starting completion logic =========="
    __{{PROGRAM}}_debug "WordToComplete: $WordToComplete Command: $Command CursorPosition: $CursorPosition"
    if ($Command.Length -gt $CursorPosition) {
        $Command = $Command.Substring(0, $CursorPosition)
    }
    __{{PROGRAM}}_debug "Truncated command: $Command"

    # The program word as typed (so that an alias asks the same program), then its arguments.
    $Program, $Arguments = $Command.Split(" ", 2)
    $RequestComp = "$Program {{REQUEST}} $Arguments"
    __{{PROGRAM}}_debug "RequestComp: $RequestComp"

    # The cursor may have moved since the word was taken: the word to complete is the last one.
    if ($WordToComplete -ne "") {
        $WordToComplete = "$Arguments".Split(" ")[-1]
    }
    __{{PROGRAM}}_debug "New WordToComplete: $WordToComplete"

    # A flag and its value in one word ("--addr=x"): the value is what is completed.
    $IsEqualFlag = ($WordToComplete -like "--*=*")
    if ($IsEqualFlag) {
        __{{PROGRAM}}_debug "Completing an equal sign flag"
        $Flag, $WordToComplete = $WordToComplete.Split("=", 2)
    }

    if ($WordToComplete -eq "" -and (-not $IsEqualFlag)) {
        # The cursor follows a blank: an explicit empty argument asks for what may come next.
        __{{PROGRAM}}_debug "Adding an empty argument"
        $RequestComp = "$RequestComp" + ' `"`"'
    }

    __{{PROGRAM}}_debug "Calling $RequestComp"
    # PowerShell 7.3 and later quote native arguments themselves; the empty argument above is
    # written for the older way, kept here for this call only.
    $PSNativeCommandArgumentPassing = 'Legacy'
    # Invoke-Expression, so that variables and quotes in the typed words take effect. Only the
    # output lines are kept; the program's standard error is discarded inside the expression,
    # where it is run, and anything Invoke-Expression itself reports outside it.
    $Out = @(Invoke-Expression -Command "$RequestComp 2>`$null" 2>$null)

    # The last line is the directive, ":N".
    $Directive = 0
    if ($Out.Count -gt 0) {
        $DirectiveText = "$($Out[-1])".TrimStart(':')
        if ($DirectiveText -match '^[0-9]+$') {
            $Directive = [int]$DirectiveText
        }
        $Out = @($Out | Select-Object -SkipLast 1)
    }
    __{{PROGRAM}}_debug "The completion directive is: $Directive"
    __{{PROGRAM}}_debug "The completions are: $Out"

    if (($Directive -band $ShellCompDirectiveError) -ne 0) {
        __{{PROGRAM}}_debug "The request reported an error: no completions"
        return
    }

    $Longest = 0
    $Values = @(foreach ($Line in $Out) {
        $Name, $Description = "$Line".Split("`t", 2)
        # A tooltip may not be empty.
        if (-not $Description) {
            $Description = " "
        }
        if ($Longest -lt $Name.Length) {
            $Longest = $Name.Length
        }
        @{ Name = "$Name"; Description = "$Description" }
    })

    $Space = " "
    if (($Directive -band $ShellCompDirectiveNoSpace) -ne 0) {
        __{{PROGRAM}}_debug "No space after a completed value"
        $Space = ""
    }

    if ((($Directive -band $ShellCompDirectiveFilterFileExt) -ne 0) -or
        (($Directive -band $ShellCompDirectiveFilterDirs) -ne 0)) {
        __{{PROGRAM}}_debug "Filtered file completion is not offered in PowerShell"
        return
    }

    # PowerShell does not filter native completions itself.
    $Values = @($Values | Where-Object { $_.Name -like "$WordToComplete*" })
    if ($IsEqualFlag) {
        foreach ($Value in $Values) {
            $Value.Name = $Flag + "=" + $Value.Name
        }
    }

    if ((($Directive -band $ShellCompDirectiveNoFileComp) -ne 0) -and $Values.Count -eq 0) {
        # One empty result keeps PowerShell from completing paths.
        __{{PROGRAM}}_debug "No file completion"
        ""
        return
    }

    # What the Tab key does in PSReadLine decides how results are best shaped.
    $Mode = (Get-PSReadLineKeyHandler | Where-Object { $_.Key -eq "Tab" }).Function
    __{{PROGRAM}}_debug "Mode: $Mode"

    foreach ($Value in $Values) {
        $Escaped = $Value.Name | __{{PROGRAM}}_escapeStringWithSpecialChars
        switch ($Mode) {
            "Complete" {
                if ($Values.Count -eq 1) {
                    [System.Management.Automation.CompletionResult]::new("$Escaped$Space", "$($Value.Name)", 'ParameterValue', "$($Value.Description)")
                } else {
                    # Listed like bash: the values in one column, the descriptions beside them.
                    $Text = $Value.Name.PadRight($Longest)
                    if ($Value.Description -ne " ") {
                        $Text += "  ($($Value.Description))"
                    }
                    [System.Management.Automation.CompletionResult]::new("$Text", "$Text", 'ParameterValue', "$($Value.Description)")
                }
            }
            "MenuComplete" {
                [System.Management.Automation.CompletionResult]::new("$Escaped$Space", "$($Value.Name)", 'ParameterValue', "$($Value.Description)")
            }
            Default {
                # TabCompleteNext cycles through the values in place: no space after them.
                [System.Management.Automation.CompletionResult]::new("$Escaped", "$($Value.Name)", 'ParameterValue', "$($Value.Description)")
            }
        }
    }
}
