// Page entry: the catalogue in the detected language, then the root view into #app.
import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { App } from './App'
import { applyLocale, detectedLocale } from './page'
import './styles.css'

applyLocale(detectedLocale)
createRoot(document.getElementById('app')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
)
